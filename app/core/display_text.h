// The one way text from outside (the service through a plug-in, a file,
// another user) reaches the terminal. Every name, title, nick, message,
// caption, address, failure reason, file name and question text is passed
// through one of these before it is printed: a control character could
// otherwise break the line or drive the terminal (set its title, rewrite a
// line, write its clipboard), and a bidirectional control could make the
// text show as something it is not.
//
// The set of characters refused is the runtime's (util/unsafe_characters.h),
// the same the log escapes. Ill-formed UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace app {

// For one line: tab and line ends become a blank, other controls (C0, DEL,
// C1) U+FFFD; bidirectional controls are dropped.
std::string displayText(std::wstring_view text);
std::string displayText(std::string_view utf8);

// A message's text (or a message box's) for the terminal: its line ends (LF,
// CR LF) and tabs stay, so a message of several lines shows as such; a lone
// CR, which would let the text overwrite its own line, becomes a line end;
// everything else is as displayText.
std::string displayMessage(std::string_view utf8);
std::string displayMessage(std::wstring_view text);

}  // namespace app
