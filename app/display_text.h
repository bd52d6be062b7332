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

}  // namespace app
