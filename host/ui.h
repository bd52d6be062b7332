// User-facing services of the host: translation, message boxes, the browser.
#pragma once

#include <string>
#include <string_view>

#include "host/types.h"

class CMPluginBase;

// Translates a user-visible text in the context of a plug-in (identity unless
// a catalogue is loaded).
std::wstring translateText(const CMPluginBase& context, std::wstring_view text);

// Message box styles and answers (the numbers of the original platform).
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kTopmost = 0x40000;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
}  // namespace mb

// Shows a modal message box and returns the answer. Blocks until the user (or
// the installed responder) answers.
int messageBox(HostWindow owner, std::wstring_view text, std::wstring_view caption, unsigned style);

// Opens an http or https address in the user's browser; anything else is
// refused. flags is reserved (1: in a new window).
bool openInBrowser(std::string_view url, int flags);
