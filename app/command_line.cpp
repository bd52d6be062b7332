/*
 * Splits a typed line into words: double quotes group blanks, and a backslash escapes the next
 * character only inside quotes. quoteWord produces the form that reads back as the same single
 * word. readWord is the one tokenizer: splitWords repeats it over the whole line, and
 * restAfterWords uses it only to skip words before returning the untouched remainder.
 */
#include "app/command_line.h"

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
            // A quote toggles quoting without ending the word, so ab"c d"e is the one word abc de.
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
    // The empty word becomes "" so that it still reads back as a word.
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
            // An unclosed quote rejects the whole line; no partial word list is returned.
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

}  // namespace app
