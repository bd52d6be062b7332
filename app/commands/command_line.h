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

// Commands are declared once, in a table: what dispatch, `help`,
// `help <command>` and Tab completion all read.
//
// A command's name is one word ("send") or two ("account add"). Each word
// after the name is an argument of a kind: the kind says what may stand
// there, so that completion offers it. Optional arguments come last; free
// text, when a command takes it, is the very last and takes the rest of the
// line, however many words (the text of "send").
enum class ArgKind {
    Account,        // an account's short name ("Q1")
    NewAccount,     // a short name for an account not made yet: typed, not chosen
    ContactOrRoom,  // a contact or a chat room, by name or #<number>
    Room,           // a chat room alone
    Photo,          // a received photo: #<number>
    Number,         // a count, a number of seconds, an outbox entry
    Path,           // a file or folder; "~" is the home folder
    OnOff,          // on or off
    CommandName,    // a command's name, word by word ("help account add")
    Text,           // free text: the rest of the line
};

struct ArgSpec {
    ArgKind kind = ArgKind::Text;
    bool optional = false;
};

inline ArgSpec optionalArg(ArgKind kind) {
    return {kind, true};
}

// The most words a command takes after its name: free text takes any number.
inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

struct CommandCall {
    const std::string& line;                // as typed
    const std::vector<std::string>& words;  // the name's words included
};

using CommandHandler = std::function<void(const CommandCall&)>;

struct CommandSpec {
    std::string name;           // "send", "account add"
    std::string usage;          // "send <contact> <text>"
    std::vector<ArgSpec> args;  // what each word after the name is
    std::string help;           // one line
    std::string example;        // a line to type; empty when the usage says it all
    CommandHandler run;         // empty in a table that is only read (completion, help)
    // A name other chat programs taught ("msg", "say"): in a conversation in
    // focus it is a command only after '/', and a line that starts with the
    // bare word is a message (talk_focus.h).
    bool slashInFocus = false;
    std::string aliasOf{};  // the command it is another name of ("send"); may be empty

    std::size_t leastArgs() const;
    std::size_t mostArgs() const;  // kAnyNumber after free text
};

// The words of a command's name: {"account", "add"}.
std::vector<std::string> nameWords(const CommandSpec& command);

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
    // The first words that make a line typed in a conversation in focus a
    // command: every first word but the names of other chat programs.
    std::vector<std::string> namesInFocus() const;
    // The words that may follow `typed` in a command's name, once each, in
    // table order: the first words when nothing is typed, "add", "edit", ...
    // after "account".
    std::vector<std::string> nextNameWords(const std::vector<std::string>& typed) const;
    // The command whose name matches most of the leading words; nullptr when
    // none matches them.
    const CommandSpec* find(const std::vector<std::string>& words) const;
    const std::vector<CommandSpec>& commands() const { return commands_; }

  private:
    std::vector<const CommandSpec*> group(std::string_view firstWord) const;

    std::vector<CommandSpec> commands_;
};

// The free text that ends a command line after `count` words: as typed, its
// spacing kept ("send Ana  two  blanks"), except that a text that is one
// quoted word loses its quotes ("send Ana \"\"" is empty). Nothing when the
// line has fewer words.
std::optional<std::string> freeTextAfter(std::string_view line, std::size_t count);

}  // namespace app
