// Splitting a typed command into words. Double quotes group words
// ("Elliot Reyes"); a backslash inside quotes escapes the next character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ParsedLine {
    std::vector<std::string> words;
    std::string error;  // non-empty when the line could not be split
};

ParsedLine splitWords(std::string_view line);

// The word as it must be typed for splitWords to read it back: quoted when
// it is empty or holds blanks, quotes or backslashes.
std::string quoteWord(std::string_view word);

// The rest of the line after skipping count words (and the blanks after
// them), unchanged: the text of "send <contact> <text>" keeps its spacing.
// Nothing when the line has fewer words.
std::optional<std::string> restAfterWords(std::string_view line, std::size_t count);

}  // namespace app
