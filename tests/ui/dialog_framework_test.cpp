// The headless dialog framework on a small template of its own: what is
// loaded, what is saved on apply, and what ApplySettings gets to see.
#include <gtest/gtest.h>

#include "host/dialogs.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/testing/test_host.h"

namespace {

// Module under which Account keeps its settings; every CreateLink in SampleDlg reads and writes
// there.
constexpr const char* kModule = "dlgtest";

// A plug-in object only as the owner of templates; it makes no accounts.
const PLUGININFO kInfo{sizeof(PLUGININFO), "dialog test", 1, "", "", "", "", 0, {{1}}};

// Registers templates only: DialogTemplateRegistration below ties template 7 to it.
struct Owner : CMPluginBase {
    Owner() : CMPluginBase("DialogTest", kInfo) {}
};

// Template 7, 100 by 50: one label and three edit boxes, 11 plain, 12 password and 13 digits only.
// There is no control 99, which SampleDlg binds as missing.
DialogTemplate sampleTemplate() {
    using K = DialogControlKind;
    return {7,
            100,
            50,
            dlgstyle::kChild,
            L"MS Shell Dlg",
            8,
            {{K::Static, kNoControlId, L"Name:", 0, 0, 50, 8, ctlstyle::kLeft},
             {K::Edit, 11, L"", 0, 10, 50, 12, ctlstyle::kBorder},
             {K::Edit, 12, L"", 0, 24, 50, 12, ctlstyle::kPassword},
             {K::Edit, 13, L"", 0, 38, 20, 12, ctlstyle::kDigitsOnly}}};
}

struct Account : PROTO_INTERFACE {
    Account() : PROTO_INTERFACE(kModule, L"Dialog test") {}
};

// Records what ApplySettings saw.
struct SampleDlg : CProtoIntDlgBase {
    // Links are made in the constructor, before Create loads them. Each has a default used when
    // its setting is absent: wide text, narrow text and int32_t. Control 99 gets no link.
    SampleDlg(const CMPluginBase& owner, PROTO_INTERFACE* proto, int templateId = 7)
        : CProtoIntDlgBase(owner, proto, templateId),
          name(this, 11),
          secret(this, 12),
          count(this, 13),
          missing(this, 99) {
        CreateLink(name, "Name", L"nobody");
        CreateLink(secret, "Secret", "");
        CreateLink(count, "Count", int32_t{3});
    }
    // Records the state at the moment Apply calls it: how often it ran, whether name is still
    // marked as changed, and what is already stored under Name. It returns accept.
    bool ApplySettings() override {
        ++applied;
        nameChangedAtApply = name.IsChanged();
        savedBeforeApply = readSetting(0, kModule, "Name", L"");
        return accept;
    }
    CCtrlEdit name, secret, count, missing;
    int applied = 0;
    bool nameChangedAtApply = false;
    std::wstring savedBeforeApply;
    bool accept = true;
};

// Members are built in declaration order, so the host and the template registration exist before
// any test creates a dialog.
class DialogFramework : public ::testing::Test {
  protected:
    runtime::testing::TestHost host;
    Owner owner;
    DialogTemplateRegistration registration{owner, {sampleTemplate()}};
    std::unique_ptr<Account> account = std::make_unique<Account>();
};

TEST_F(DialogFramework, CreateLoadsLinkedControlsFromTheirSettings) {
    // Stored as narrow text before the dialog exists; Create must show it in the password box.
    writeSetting(0, kModule, "Secret", std::string_view("s3cret"));
    SampleDlg dlg(owner, account.get());
    ASSERT_EQ(dlg.Create(), &dlg);
    EXPECT_EQ(dlg.name.GetText(), L"nobody");  // the default when absent
    EXPECT_EQ(dlg.secret.GetText(), L"s3cret");
    EXPECT_EQ(dlg.count.GetText(), L"3");
    EXPECT_TRUE(dlg.secret.IsPassword());
    EXPECT_FALSE(dlg.name.IsChanged());
    EXPECT_FALSE(dlg.missing.HasWindow());
    // A control with an id absent from the template has no window and refuses any text.
    EXPECT_EQ(dlg.missing.SetUserText(L"x"), EditInput::NoWindow);
}

TEST_F(DialogFramework, ApplySavesOnlyChangedControlsBeforeApplySettings) {
    // Count is stored as 9 and never edited, and Secret is neither stored nor edited, so Apply
    // must write neither of them.
    writeSetting(0, kModule, "Count", int32_t{9});
    SampleDlg dlg(owner, account.get());
    dlg.Create();
    ASSERT_EQ(dlg.name.SetUserText(L"Zoë"), EditInput::Accepted);
    EXPECT_TRUE(dlg.Apply());

    EXPECT_EQ(dlg.applied, 1);
    EXPECT_TRUE(dlg.nameChangedAtApply);
    // Name is already stored as Zoë when ApplySettings runs, so changed controls are saved before
    // it is called.
    EXPECT_EQ(dlg.savedBeforeApply, L"Zoë");
    EXPECT_FALSE(hasSetting(0, kModule, "Secret"));  // untouched, not written
    EXPECT_EQ(readSetting(0, kModule, "Count", int32_t{0}), 9);
    EXPECT_FALSE(dlg.name.IsChanged());  // a fresh round of change marks

    // Nothing is edited between the two Apply calls; the first cleared the change marks, so the
    // second sees name as unchanged.
    dlg.Apply();
    EXPECT_FALSE(dlg.nameChangedAtApply);
}

TEST_F(DialogFramework, NumberFieldsTakeOnlyNumbers) {
    SampleDlg dlg(owner, account.get());
    dlg.Create();
    struct Case {
        const wchar_t* text;
        EditInput expected;
    };
    // 1a and -5 contain non-digits. The empty text and the eleven-digit text are refused as
    // numbers; the second lies above 2147483647, the int32_t limit of the linked setting.
    const Case cases[] = {{L"12", EditInput::Accepted},
                          {L"1a", EditInput::NotDigits},
                          {L"-5", EditInput::NotDigits},
                          {L"", EditInput::NotANumber},
                          {L"99999999999", EditInput::NotANumber}};
    for (const Case& c : cases) {
        EXPECT_EQ(dlg.count.SetUserText(c.text), c.expected) << c.text;
    }
    // Only the first case was accepted, and each refused text left the box at 12.
    EXPECT_EQ(dlg.count.GetText(), L"12");  // refused texts changed nothing
    dlg.Apply();
    EXPECT_EQ(readSetting(0, kModule, "Count", int32_t{0}), 12);
}

TEST_F(DialogFramework, UnknownTemplateGivesNoWindowAndApplyDoesNothing) {
    // No template 8 is registered, so Create gives no window.
    SampleDlg dlg(owner, account.get(), 8);
    EXPECT_EQ(dlg.Create(), nullptr);
    EXPECT_FALSE(dlg.Apply());
    EXPECT_EQ(dlg.applied, 0);
}

}  // namespace
