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

using IsCommandName = std::function<bool(std::string_view word)>;

LineMeaning meaningOfLine(std::string_view line, bool inFocus, const IsCommandName& isCommand);

}  // namespace app
