// Splitting a typed command into words, and the table of commands. Double quotes group words
// ("Elliot Reyes"); a backslash inside quotes escapes the next character.
#pragma once

#include <functional>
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

// Commands are declared once, in a table: what dispatch, `help` and
// `help <command>` all read.
//
// A command's name is one word ("send") or two ("account add"); `least` and
// `most` count the words after the name. A command whose last argument is
// free text (the text of "send") takes any number: kAnyNumber.
inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

struct CommandCall {
    const std::string& line;                // as typed
    const std::vector<std::string>& words;  // the name's words included
};

struct CommandSpec {
    std::string name;   // "send", "account add"
    std::string usage;  // "send <contact> <text>"
    std::size_t least = 0;
    std::size_t most = 0;
    std::string help;     // one line
    std::string example;  // a line to type; empty when the usage says it all
    std::function<void(const CommandCall&)> run;
};

class CommandTable {
  public:
    CommandTable() = default;
    explicit CommandTable(std::vector<CommandSpec> commands) : commands_(std::move(commands)) {}
    // Commands declared elsewhere join the table here.
    void add(CommandSpec command) { commands_.push_back(std::move(command)); }

    // Runs the command the words name when they fit it; otherwise gives
    // what to print as an error (what is wrong and the usage).
    std::string run(const std::string& line, const std::vector<std::string>& words) const;

    // The overview of `help`: one usage and one help line per command.
    std::vector<std::string> overview() const;
    // `help <topic>`: the usage, help line and example of each command
    // whose name is or begins with the topic's words; nothing when none is.
    std::optional<std::vector<std::string>> describe(const std::vector<std::string>& topic) const;
    // The first word of every command, once each, in table order.
    std::vector<std::string> names() const;

  private:
    // The command whose name matches most of the leading words; nullptr when
    // not even the first word names one.
    const CommandSpec* find(const std::vector<std::string>& words) const;
    std::vector<const CommandSpec*> group(std::string_view firstWord) const;

    std::vector<CommandSpec> commands_;
};

// The free text that ends a command line after `count` words: as typed, its
// spacing kept ("send Ana  two  blanks"), except that a text that is one
// quoted word loses its quotes ("send Ana \"\"" is empty). Nothing when the
// line has fewer words.
std::optional<std::string> freeTextAfter(std::string_view line, std::size_t count);

}  // namespace app
