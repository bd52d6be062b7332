// A dialog page rendered as a terminal form: its group boxes as headings,
// its labels, one question per edit field (passwords typed without echo on a
// terminal and never shown), then "apply?".
//
// The page is read and changed through its model (app/core/page_form_model.h),
// as the browser face does, so both take and refuse the same texts.
//
// Answers per field: an empty line keeps the value, ".clear" empties it,
// anything else replaces it. Fields that refuse a text (digits only, numbers)
// say why and ask again.
#pragma once

#include <optional>
#include <string_view>

#include "app/terminal/console.h"
#include "host/dialogs.h"

namespace app {

enum class FormOutcome {
    Applied,     // saved and accepted by the page
    Refused,     // the page's ApplySettings said no
    Discarded,   // the user did not confirm; nothing saved
    InputEnded,  // standard input ended; nothing saved
    Cancelled,   // the user gave the form up (Ctrl-C); nothing saved
    NoWindow,    // the page has no template; nothing shown
};

// page must be created (CDlgBase::Create). Asks "Apply these settings?"
// until the answer is y or n.
FormOutcome runPageForm(CDlgBase& page, Console& console, std::string_view title);

// Asks a yes/no question on the thread that reads the commands, again after
// any other answer: true for y or yes, false for n or no (any letter case),
// nothing when input ended.
std::optional<bool> askYesNo(Console& console, std::string_view question);

}  // namespace app
