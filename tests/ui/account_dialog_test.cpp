// CQuorvelAccountDlg on both pages: what it binds, what it loads, and the
// one rule of its own (editing login or password drops the login token).
#include <gtest/gtest.h>

#include <memory>

#include "host/settings.h"
#include "runtime/ui/options_pages.h"
#include "tests/support/account_page_fixture.h"
#include "ui/account_dlg.h"
#include "ui/dialog_ids.h"

namespace {

// Settings module of the account page fixture; the token, login, password and poll interval
// checked below are read and written under it.
constexpr const char* kModule = test_support::kPageAccount;

class AccountDialog : public ::testing::Test, protected test_support::AccountPageFixture {
  protected:
    // Create returns the dialog itself when the template loads, so a failed Create records a
    // failure here but still hands the object back to the test.
    std::unique_ptr<CQuorvelAccountDlg> open(int templateId) {
        auto dlg = std::make_unique<CQuorvelAccountDlg>(account, templateId);
        EXPECT_EQ(dlg->Create(), dlg.get());
        return dlg;
    }
};

// Apply must remove the stored AuthToken only after the login or password box was edited; a poll
// interval edit or no edit at all keeps it, on both pages.
TEST_F(AccountDialog, ApplyDropsTheTokenOnlyWhenLoginOrPasswordWasEdited) {
    struct Case {
        int page;
        int editedBox;  // 0: nothing edited
        const wchar_t* text;
        bool tokenKept;
    };
    // The last case types the login the fixture already stores, so the rule follows the edit mark,
    // not a change of value.
    const Case cases[] = {
        {dlgid::kOptionsPage, 0, L"", true},
        {dlgid::kOptionsPage, dlgid::kPollIntervalBox, L"60", true},
        {dlgid::kOptionsPage, dlgid::kLoginBox, L"bob@example.com", false},
        {dlgid::kOptionsPage, dlgid::kPasswordBox, L"new-password", false},
        {dlgid::kAccountPage, 0, L"", true},
        {dlgid::kAccountPage, dlgid::kLoginBox, L"bob@example.com", false},
        {dlgid::kAccountPage, dlgid::kPasswordBox, L"new-password", false},
        // Typing the same text again still counts as an edit.
        {dlgid::kAccountPage, dlgid::kLoginBox, L"alice@example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << c.page << " box " << c.editedBox);
        // The token is written again for every case, so a removal by an earlier case cannot decide
        // a later one.
        writeSetting(0, kModule, "AuthToken", std::string_view("token-1"));
        auto dlg = open(c.page);
        // An editedBox of 0 skips SetUserText, so that Apply runs with no control marked as
        // changed.
        if (c.editedBox) {
            // FindControl finds the control by id; the cast also checks that the id names an edit
            // box on this page.
            auto* box = dynamic_cast<CCtrlEdit*>(dlg->FindControl(c.editedBox));
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->SetUserText(c.text), EditInput::Accepted);
        }
        EXPECT_TRUE(dlg->Apply());
        // tokenKept true means AuthToken must still be stored after Apply.
        EXPECT_EQ(hasSetting(0, kModule, "AuthToken"), c.tokenKept);
    }
}

TEST_F(AccountDialog, EditedValuesAreStoredWhereThePlugInReadsThem) {
    auto dlg = open(dlgid::kOptionsPage);
    dlg->loginBox.SetUserText(L"bob@example.com");
    // The password has a non-ASCII letter, so the test checks the bytes that are stored, not only
    // the text shown.
    dlg->passwordBox.SetUserText(L"pässword");
    // The digits are stored as a number and read back through optPollInterval as 6.
    dlg->pollIntervalBox.SetUserText(L"6");
    dlg->Apply();
    EXPECT_EQ(account->optLogin.read(), L"bob@example.com");
    EXPECT_EQ(readSetting(0, kModule, "Password", ""), "p\xc3\xa4ssword");  // UTF-8
    EXPECT_EQ(account->optPollInterval.read(), 6);
}

TEST_F(AccountDialog, PagesShowTheStoredValues) {
    auto options = open(dlgid::kOptionsPage);
    EXPECT_EQ(options->loginBox.GetText(), L"alice@example.com");
    EXPECT_EQ(options->passwordBox.GetText(), L"old-password");
    EXPECT_TRUE(options->passwordBox.IsPassword());
    EXPECT_EQ(options->pollIntervalBox.GetText(), L"30");
    EXPECT_TRUE(options->pollIntervalBox.IsDigitsOnly());

    // With PollInterval absent, a newly opened page shows 15 in place of the stored 30.
    deleteSetting(0, kModule, "PollInterval");
    auto fresh = open(dlgid::kOptionsPage);
    EXPECT_EQ(fresh->pollIntervalBox.GetText(), L"15");
}

TEST_F(AccountDialog, AccountPageHasNoPollIntervalAndBindsNothingToIt) {
    auto dlg = open(dlgid::kAccountPage);
    // Template 102 has no control 1003, so the member pollIntervalBox gets no link and no window
    // on this page.
    EXPECT_EQ(dlg->GetTemplate()->findControl(dlgid::kPollIntervalBox), nullptr);
    EXPECT_EQ(dlg->pollIntervalBox.GetLink(), nullptr);
    EXPECT_FALSE(dlg->pollIntervalBox.HasWindow());
    // Text typed into a control without a window is refused, so Apply has nothing to store from
    // it.
    EXPECT_EQ(dlg->pollIntervalBox.SetUserText(L"60"), EditInput::NoWindow);
    dlg->Apply();
    // The stored 30 is left as it was by this Apply.
    EXPECT_EQ(readSetting(0, kModule, "PollInterval", int32_t{0}), 30);

    auto options = open(dlgid::kOptionsPage);
    // On template 103 the same member is linked, so the binding depends on the page.
    EXPECT_NE(options->pollIntervalBox.GetLink(), nullptr);
}

TEST_F(AccountDialog, FirstDisplayWithoutLoginShowsAnEmptyBoxAndEmptiesTheCachedCopy) {
    // This read fills the cached copy, so the next check shows that opening the page overwrites
    // it.
    EXPECT_EQ(account->optLogin.read(), L"alice@example.com");  // fills the cached copy
    deleteSetting(0, kModule, "Login");
    auto dlg = open(dlgid::kAccountPage);
    EXPECT_EQ(dlg->loginBox.GetText(), L"");
    EXPECT_EQ(account->optLogin.cached(), L"");
    EXPECT_FALSE(hasSetting(0, kModule, "Login"));  // showing stores nothing
}

TEST_F(AccountDialog, AccountPageIsCreatedShownAndHandedToTheHost) {
    // The page is created through the host; the returned window is taken as a dialog object and
    // owned by the test, so it is destroyed when the test ends.
    HostWindow window = host.hostCall([&] { return account->CreateAccountPage(nullptr); });
    std::unique_ptr<CDlgBase> page(window);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsCreated());
    EXPECT_EQ(page->GetTemplateId(), dlgid::kAccountPage);
    EXPECT_EQ(page->GetShowCommand(), 5);
    EXPECT_NE(dynamic_cast<CQuorvelAccountDlg*>(page.get()), nullptr);
}

TEST_F(AccountDialog, EveryOptionsDialogGetsANewNetworkPage) {
    // Looks through the dialog's pages for the one whose dialog belongs to this fixture's account.
    // If none is found it records a failure and returns an empty info, which the ASSERT on a.page
    // stops before any dereference.
    auto pageOf = [&](const runtime::OptionsDialog& dialog) -> runtime::OptionsPageInfo {
        for (const auto& info : dialog.pages()) {
            auto* dlg = dynamic_cast<CQuorvelAccountDlg*>(info.page);
            if (dlg && dlg->account == account)
                return info;
        }
        ADD_FAILURE() << "no page for the account";
        return {};
    };
    // Each OptionsDialog builds its own page list, so two dialogs must give two page objects.
    runtime::OptionsDialog first;
    runtime::OptionsDialog second;
    runtime::OptionsPageInfo a = pageOf(first);
    runtime::OptionsPageInfo b = pageOf(second);
    EXPECT_EQ(a.title, L"Alice");
    EXPECT_EQ(a.group, L"Network");
    EXPECT_EQ(a.flags, 8);
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(a.plugin, &pluginObject);
    ASSERT_NE(a.page, nullptr);
    EXPECT_EQ(a.page->GetTemplateId(), dlgid::kOptionsPage);
    EXPECT_NE(a.page, b.page);
}

}  // namespace
