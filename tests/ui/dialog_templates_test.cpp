// Templates 102 and 103 as the host reads them from the store.
#include <gtest/gtest.h>

#include "host/dialogs.h"
#include "plugin/plugin_object.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_templates.h"

namespace {

using K = DialogControlKind;
using namespace ctlstyle;
// Style shared by every edit box of both templates; password and digits-only boxes add their own
// bit to it.
constexpr uint32_t kBox = kBorder | kTabStop | kAutoHScroll;

// Looks up the template registered with pluginObject. When it is missing, it records a failure and
// returns an empty template, so the comparisons fail and do not throw.
DialogTemplate stored(int id) {
    std::optional<DialogTemplate> found = findDialogTemplate(pluginObject, id);
    EXPECT_TRUE(found.has_value()) << id;
    return found.value_or(DialogTemplate{});
}

// Frame shared by both pages: a child dialog that holds controls, with the same font. Only the
// size differs.
void expectPage(const DialogTemplate& t, int width, int height) {
    EXPECT_EQ(t.width, width);
    EXPECT_EQ(t.height, height);
    EXPECT_EQ(t.style, dlgstyle::kChild | dlgstyle::kControlParent);
    EXPECT_EQ(t.fontName, L"MS Shell Dlg");
    EXPECT_EQ(t.fontPoints, 8);
}

TEST(DialogTemplates, AccountPage102) {
    (void)QuorvelDialogTemplates();  // the registration lives in the dialog's unit
    DialogTemplate t = stored(dlgid::kAccountPage);
    expectPage(t, 186, 80);
    const std::vector<DialogControl> expected = {
        {K::Static, kNoControlId, L"Login (e-mail, phone or user name):", 0, 2, 185, 8, kLeft},
        {K::Edit, 1001, L"", 0, 12, 185, 12, kBox},
        {K::Static, kNoControlId, L"Password:", 0, 30, 185, 8, kLeft},
        {K::Edit, 1002, L"", 0, 40, 185, 12, kBox | kPassword},
        {K::Static, kNoControlId,
         L"Your Quorvel friends appear as contacts. Existing group chats open as chat rooms.", 0,
         58, 185, 18, kLeft | kWrap},
    };
    // Compared as a whole vector, so the order, ids, text, positions and styles must all match.
    EXPECT_EQ(t.controls, expected);
}

TEST(DialogTemplates, OptionsPage103) {
    // Login and password use the same ids 1001 and 1002 as page 102; 1003, the digits-only poll
    // interval box, exists only here.
    DialogTemplate t = stored(dlgid::kOptionsPage);
    expectPage(t, 305, 110);
    const std::vector<DialogControl> expected = {
        {K::GroupBox, kNoControlId, L"Account", 7, 7, 291, 55, 0},
        {K::Static, kNoControlId, L"Login (e-mail, phone or user name):", 15, 22, 120, 8, kLeft},
        {K::Edit, 1001, L"", 140, 20, 150, 12, kBox},
        {K::Static, kNoControlId, L"Password:", 15, 40, 120, 8, kLeft},
        {K::Edit, 1002, L"", 140, 38, 150, 12, kBox | kPassword},
        {K::GroupBox, kNoControlId, L"Connection", 7, 67, 291, 35, 0},
        {K::Static, kNoControlId, L"Check for new messages every (seconds):", 15, 82, 140, 8,
         kLeft},
        {K::Edit, 1003, L"", 160, 80, 30, 12, kBox | kDigitsOnly},
    };
    // The two group boxes carry no id and no style bits.
    EXPECT_EQ(t.controls, expected);
}

}  // namespace
