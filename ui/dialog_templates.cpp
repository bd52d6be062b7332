/*
 * Describes the plug-in's two dialog pages as plain data, built on the first request into one
 * static list for the host to render. The edit boxes take their ids from dialog_ids.h, the same
 * ids the account dialog binds to settings, while labels and group boxes use kNoControlId because
 * no code addresses them.
 */
#include "ui/dialog_templates.h"

#include "ui/dialog_ids.h"

namespace {

using Kind = DialogControlKind;
using namespace ctlstyle;

// Both pages sit borderless inside the host's window and let the tab key
// move into their controls.
constexpr uint32_t kPageStyle = dlgstyle::kChild | dlgstyle::kControlParent;
// Labels are left-aligned static text; the long note on the account page adds kWrap so it breaks
// over its 18-unit height.
constexpr uint32_t kLabel = kLeft;
// Every edit box has a border, a tab stop and horizontal auto-scrolling; the password box and the
// interval box add their own flags to this.
constexpr uint32_t kTextBox = kBorder | kTabStop | kAutoHScroll;

// One column with each label above its box; there is no poll interval box, which is why the dialog
// links that box only on the options page.
DialogTemplate accountPage() {
    return DialogTemplate{
        .id = dlgid::kAccountPage,
        .width = 186,
        .height = 80,
        .style = kPageStyle,
        .fontName = L"MS Shell Dlg",
        .fontPoints = 8,
        .controls =
            {
                {Kind::Static, kNoControlId, L"Login (e-mail, phone or user name):", 0, 2, 185, 8,
                 kLabel},
                {Kind::Edit, dlgid::kLoginBox, L"", 0, 12, 185, 12, kTextBox},
                {Kind::Static, kNoControlId, L"Password:", 0, 30, 185, 8, kLabel},
                {Kind::Edit, dlgid::kPasswordBox, L"", 0, 40, 185, 12, kTextBox | kPassword},
                {Kind::Static, kNoControlId,
                 L"Your Quorvel friends appear as contacts. Existing group chats open as chat "
                 L"rooms.",
                 0, 58, 185, 18, kLabel | kWrap},
            },
    };
}

// Two group boxes, with labels on the left and edit boxes on the right; kDigitsOnly limits the
// interval box to digits.
DialogTemplate optionsPage() {
    return DialogTemplate{
        .id = dlgid::kOptionsPage,
        .width = 305,
        .height = 110,
        .style = kPageStyle,
        .fontName = L"MS Shell Dlg",
        .fontPoints = 8,
        .controls =
            {
                {Kind::GroupBox, kNoControlId, L"Account", 7, 7, 291, 55, 0},
                {Kind::Static, kNoControlId, L"Login (e-mail, phone or user name):", 15, 22, 120, 8,
                 kLabel},
                {Kind::Edit, dlgid::kLoginBox, L"", 140, 20, 150, 12, kTextBox},
                {Kind::Static, kNoControlId, L"Password:", 15, 40, 120, 8, kLabel},
                {Kind::Edit, dlgid::kPasswordBox, L"", 140, 38, 150, 12, kTextBox | kPassword},
                {Kind::GroupBox, kNoControlId, L"Connection", 7, 67, 291, 35, 0},
                {Kind::Static, kNoControlId, L"Check for new messages every (seconds):", 15, 82,
                 140, 8, kLabel},
                {Kind::Edit, dlgid::kPollIntervalBox, L"", 160, 80, 30, 12, kTextBox | kDigitsOnly},
            },
    };
}

}  // namespace

const std::vector<DialogTemplate>& QuorvelDialogTemplates() {
    // A function-local static is built once, on the first call, and C++11 makes that
    // initialization thread-safe; the returned reference stays valid until the program ends.
    static const std::vector<DialogTemplate> templates{accountPage(), optionsPage()};
    return templates;
}
