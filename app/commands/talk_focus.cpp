#include "app/commands/talk_focus.h"

namespace app {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    return pos;
}

std::size_t wordEnd(std::string_view line, std::size_t pos) {
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    return pos;
}

LineMeaning slashCommand(std::string_view line, std::size_t slash, bool inFocus) {
    const std::size_t begin = slash + 1;
    const std::size_t end = wordEnd(line, begin);
    const std::string_view word = line.substr(begin, end - begin);
    if (word.empty()) {
        return {LineMeaning::Kind::Error,
                "a command name follows '/': /msg <name> <text>, /query <name>, /say <text>, "
                "/quit, or any command (see 'help')"};
    }
    if (word == kSayName) {
        if (!inFocus) {
            return {LineMeaning::Kind::Error,
                    "/say sends to the conversation in focus, and none is: talk <contact|room>"};
        }
        return {LineMeaning::Kind::Message, std::string(line.substr(skipBlanks(line, end)))};
    }
    std::string command(word);
    for (const auto& [familiar, ours] : kFamiliarNames) {
        if (word == familiar)
            command = ours;
    }
    return {LineMeaning::Kind::Command, command + std::string(line.substr(end))};
}

}  // namespace

LineMeaning meaningOfLine(std::string_view line, bool inFocus, const IsCommandName& isCommand) {
    const std::size_t start = skipBlanks(line, 0);
    if (start < line.size() && line[start] == '/')
        return slashCommand(line, start, inFocus);
    if (!inFocus || start == line.size())
        return {LineMeaning::Kind::Command, std::string(line)};
    const std::string_view first = line.substr(start, wordEnd(line, start) - start);
    if (isCommand(first))
        return {LineMeaning::Kind::Command, std::string(line)};
    return {LineMeaning::Kind::Message, std::string(line)};
}

}  // namespace app
