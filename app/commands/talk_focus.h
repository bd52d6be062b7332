// A conversation in focus ("talk Elliot"): what a line typed at the prompt
// means while one may be in focus.
//
// The rule, in this order:
// - a line that starts with '/' is always a command: "/history Elliot",
//   "/talk"; the familiar names /msg <name> <text> (send), /query <name>
//   (talk) and /quit work too, and /say <text> sends the text to the focus
//   as typed (for a text whose first word is a command's name);
// - without a focus, every line is a command;
// - in focus, a line whose first word is a command's name runs that command
//   ("talk" alone leaves the focus, "history" still works), and any other
//   line is a message to the conversation in focus, sent as typed.
//
// A pure function, so the rule is tested without a terminal.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace app {

struct LineMeaning {
    enum class Kind {
        Command,  // text: the command line to run
        Message,  // text: what to send to the conversation in focus
        Error,    // text: why the line means nothing, for the user
    };
    Kind kind = Kind::Command;
    std::string text;
    friend bool operator==(const LineMeaning&, const LineMeaning&) = default;
};

// The names other chat programs taught their users, and ours for them:
// "/msg" runs "send". The command table lists them as aliases of ours (not
// "quit", which is ours too), so that help shows them and Tab completes them.
struct FamiliarName {
    std::string_view familiar;
    std::string_view ours;
};
inline constexpr std::array<FamiliarName, 3> kFamiliarNames{{
    {"msg", "send"},
    {"query", "talk"},
    {"quit", "quit"},
}};
// "/say <text>": the text, as typed, to the conversation in focus.
inline constexpr std::string_view kSayName = "say";

using IsCommandName = std::function<bool(std::string_view word)>;

LineMeaning meaningOfLine(std::string_view line, bool inFocus, const IsCommandName& isCommand);

}  // namespace app
