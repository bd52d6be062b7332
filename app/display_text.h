// Names and titles from outside (the service, through a plug-in) made safe
// for one terminal line: a control character could otherwise break the line
// or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Tab and line ends become a blank, other control characters U+FFFD.
std::string displayText(std::wstring_view text);
std::string displayText(std::string_view utf8);

// A message's text for the terminal: its line ends (LF, CR LF) and tabs stay,
// so a message of several lines shows as such; a lone CR, which would let
// the text overwrite its own line, becomes a line end; every other control
// character (an escape sequence's ESC among them) becomes U+FFFD.
std::string displayMessage(std::string_view utf8);

}  // namespace app
