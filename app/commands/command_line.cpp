/*
 * Splits command lines into words and matches them against a table of CommandSpec entries whose
 * names may span several words. run picks the longest matching name, checks the count of the
 * remaining words against the spec's required and optional arguments, then calls its handler;
 * errors come back as text. The other CommandTable members derive help lines and completions from
 * the same table. One tokenizer, readWord, serves splitWords, restAfterWords and freeTextAfter, so
 * quoting works the same everywhere.
 */
#include "app/commands/command_line.h"

#include <algorithm>

namespace app {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads one word starting at pos (which is not blank); pos ends after it.
// False when a quote is left open.
bool readWord(std::string_view line, std::size_t& pos, std::string& word) {
    bool quoted = false;
    while (pos < line.size()) {
        char c = line[pos];
        if (!quoted && isBlank(c))
            break;
        ++pos;
        if (c == '"') {
            // A quote toggles quoting without ending the word, so ab"c d"e reads as the one word
            // abc de.
            quoted = !quoted;
        } else if (quoted && c == '\\' && pos < line.size()) {
            word += line[pos++];
        } else {
            word += c;
        }
    }
    return !quoted;
}

}  // namespace

std::string quoteWord(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\"\\") == std::string_view::npos)
        return std::string(word);
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

ParsedLine splitWords(std::string_view line) {
    ParsedLine result;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        std::string word;
        if (!readWord(line, pos, word)) {
            result.error = "a quote is not closed";
            // An unclosed quote yields only the error and no words.
            result.words.clear();
            return result;
        }
        result.words.push_back(std::move(word));
    }
    return result;
}

std::optional<std::string> restAfterWords(std::string_view line, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            return std::nullopt;
        std::string ignored;
        if (!readWord(line, pos, ignored))
            return std::nullopt;
    }
    // One separating blank run belongs to the syntax; the text starts after it.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    return std::string(line.substr(pos));
}

std::optional<std::string> freeTextAfter(std::string_view line, std::size_t count) {
    std::optional<std::string> rest = restAfterWords(line, count);
    // Unquoted text is returned exactly as typed, spacing included.
    if (!rest || !rest->starts_with('"'))
        return rest;
    // One quoted word and nothing after it: the quotes are syntax, not text.
    std::size_t pos = 0;
    std::string word;
    if (!readWord(*rest, pos, word))
        return rest;
    while (pos < rest->size() && isBlank((*rest)[pos]))
        ++pos;
    // For example, send bob "hi there" with count 2 gives hi there. "hi" there keeps its quotes
    // because more follows the quoted word.
    return pos == rest->size() ? word : rest;
}

std::vector<std::string> nameWords(const CommandSpec& command) {
    return splitWords(command.name).words;
}

std::size_t CommandSpec::leastArgs() const {
    // Counts the non-optional arguments wherever they stand in args.
    return static_cast<std::size_t>(
        std::count_if(args.begin(), args.end(), [](const ArgSpec& arg) { return !arg.optional; }));
}

std::size_t CommandSpec::mostArgs() const {
    // A trailing Text argument takes the rest of the line, so there is no upper bound. Otherwise
    // each argument takes one word.
    return !args.empty() && args.back().kind == ArgKind::Text ? kAnyNumber : args.size();
}

namespace {

std::string joinedUsages(const std::vector<const CommandSpec*>& commands) {
    std::string text;
    for (const CommandSpec* command : commands)
        text += (text.empty() ? "" : " | ") + command->usage;
    return text;
}

// The argument of the usage at `index` (counting its name's words), when it
// is a placeholder such as "<contact>"; empty otherwise.
std::string placeholderAt(const CommandSpec& command, std::size_t index) {
    std::vector<std::string> words = splitWords(command.usage).words;
    // Literal words and bracketed optional arguments give no placeholder, so the caller falls back
    // to a generic message.
    if (index >= words.size() || words[index].find('<') == std::string::npos ||
        words[index].starts_with('['))
        return {};
    return words[index];
}

constexpr std::size_t kUsageColumn = 36;

}  // namespace

const CommandSpec* CommandTable::find(const std::vector<std::string>& words) const {
    const CommandSpec* best = nullptr;
    std::size_t bestLength = 0;
    for (const CommandSpec& command : commands_) {
        const std::vector<std::string> name = nameWords(command);
        // The longest matching name wins; among names of equal length the first in table order is
        // kept. For example, account add q1 matches account add rather than account.
        if (name.size() > words.size() || name.size() <= bestLength)
            continue;
        if (std::equal(name.begin(), name.end(), words.begin())) {
            best = &command;
            bestLength = name.size();
        }
    }
    return best;
}

std::vector<const CommandSpec*> CommandTable::group(std::string_view firstWord) const {
    std::vector<const CommandSpec*> members;
    for (const CommandSpec& command : commands_) {
        const std::vector<std::string> name = nameWords(command);
        if (!name.empty() && name.front() == firstWord)
            members.push_back(&command);
    }
    return members;
}

std::string CommandTable::run(const std::string& line,
                              const std::vector<std::string>& words) const {
    if (words.empty())
        return {};
    const CommandSpec* command = find(words);
    const std::vector<const CommandSpec*> family = group(words.front());
    const std::size_t nameLength = command ? nameWords(*command).size() : 0;
    // "account frobnicate Q1", "network nonsense": the first word names a
    // family of commands, the second none of them.
    if (family.size() > 1 && words.size() > 1 && nameLength < 2) {
        return "unknown " + words.front() + " command \"" + words[1] +
               "\"; usage: " + joinedUsages(family);
    }
    if (!command) {
        if (family.empty())
            return "unknown command \"" + words.front() + "\" (type 'help')";
        return "usage: " + joinedUsages(family);
    }
    // given counts the words after the name, e.g. 1 for account remove q1 when the name is account
    // remove.
    const std::size_t given = words.size() - nameLength;
    const std::size_t most = command->mostArgs();
    if (given < command->leastArgs()) {
        // The usage word at the first missing position names it. With usage send <contact> <text>
        // and only send typed, index 1 gives "missing <contact>".
        const std::string missing = placeholderAt(*command, nameLength + given);
        return (missing.empty() ? std::string("more words needed") : "missing " + missing) +
               "; usage: " + command->usage;
    }
    if (most != kAnyNumber && given > most) {
        // Quotes the line from the first surplus word on, as typed. If restAfterWords cannot reach
        // it, the last word is used instead.
        const std::string extra = restAfterWords(line, nameLength + most).value_or(words.back());
        return "unexpected \"" + extra + "\"; usage: " + command->usage;
    }
    if (!command->run)
        return "\"" + command->name + "\" cannot run here";
    // The handler runs only after both count checks pass.
    command->run(CommandCall{line, words});
    return {};
}

std::vector<std::string> CommandTable::overview() const {
    std::vector<std::string> lines;
    for (const CommandSpec& command : commands_) {
        std::string usage = "  " + command.usage;
        // A usage that reaches the column gets a line of its own, and its help follows on the next
        // line after 36 blanks. A 20-character usage is padded to 36, with the help on the same
        // line.
        if (usage.size() + 1 >= kUsageColumn) {
            lines.push_back(usage);
            usage.clear();
        }
        usage.resize(kUsageColumn, ' ');
        lines.push_back(usage + command.help);
    }
    return lines;
}

std::optional<std::vector<std::string>> CommandTable::describe(
    const std::vector<std::string>& topic) const {
    std::vector<std::string> lines;
    for (const CommandSpec& command : commands_) {
        const std::vector<std::string> name = nameWords(command);
        // Every command whose name begins with the topic's words is described, so a one-word topic
        // lists its whole family. An empty topic matches nothing.
        if (topic.empty() || topic.size() > name.size() ||
            !std::equal(topic.begin(), topic.end(), name.begin()))
            continue;
        lines.push_back("usage: " + command.usage);
        lines.push_back("  " + command.help);
        if (!command.example.empty())
            lines.push_back("  example: " + command.example);
    }
    if (lines.empty())
        return std::nullopt;
    return lines;
}

std::vector<std::string> CommandTable::names() const {
    // With nothing typed, this gives the first word of every name, once each.
    return nextNameWords({});
}

std::vector<std::string> CommandTable::namesInFocus() const {
    std::vector<std::string> names;
    for (const CommandSpec& command : commands_) {
        // First words of commands not marked slashInFocus, once each, in table order.
        const std::string first = nameWords(command).front();
        if (!command.slashInFocus && std::find(names.begin(), names.end(), first) == names.end())
            names.push_back(first);
    }
    return names;
}

std::vector<std::string> CommandTable::nextNameWords(const std::vector<std::string>& typed) const {
    std::vector<std::string> next;
    for (const CommandSpec& command : commands_) {
        const std::vector<std::string> name = nameWords(command);
        if (name.size() <= typed.size() || !std::equal(typed.begin(), typed.end(), name.begin()))
            continue;
        // The word after the typed prefix, once each. With account typed, this lists the second
        // words of the account commands.
        const std::string& word = name[typed.size()];
        if (std::find(next.begin(), next.end(), word) == next.end())
            next.push_back(word);
    }
    return next;
}

}  // namespace app
