// A page rendered as a terminal form, driven by scripted input lines.
#include <gtest/gtest.h>

#include <sstream>

#include "app/terminal/page_form.h"
#include "host/proto.h"
#include "host/settings.h"
#include "line_collector.h"
#include "runtime/testing/test_host.h"

namespace {

// The name the Account interface registers under; every setting below is read or written in this
// module.
constexpr const char* kModule = "formtest";
const PLUGININFO kInfo{sizeof(PLUGININFO), "form test", 1, "", "", "", "", 0, {{2}}};

struct Owner : CMPluginBase {
    Owner() : CMPluginBase("FormTest", kInfo) {}
};

// This is template 5, the id FormDlg passes. Each edit box (ids 1, 2, 3) follows its label. The
// kPassword and kDigitsOnly styles give the hidden display and the digit refusal tested below.
DialogTemplate formTemplate() {
    using K = DialogControlKind;
    return {5,
            100,
            60,
            0,
            L"MS Shell Dlg",
            8,
            {{K::GroupBox, kNoControlId, L"Account", 0, 0, 100, 60, 0},
             {K::Static, kNoControlId, L"Login:", 0, 0, 50, 8, ctlstyle::kLeft},
             {K::Edit, 1, L"", 0, 10, 50, 12, ctlstyle::kBorder},
             {K::Static, kNoControlId, L"Password:", 0, 0, 50, 8, ctlstyle::kLeft},
             {K::Edit, 2, L"", 0, 24, 50, 12, ctlstyle::kPassword},
             {K::Static, kNoControlId, L"Every (seconds):", 0, 0, 50, 8, ctlstyle::kLeft},
             {K::Edit, 3, L"", 0, 38, 20, 12, ctlstyle::kDigitsOnly}}};
}

struct Account : PROTO_INTERFACE {
    Account() : PROTO_INTERFACE(kModule, L"Form test") {}
};

struct FormDlg : CProtoIntDlgBase {
    FormDlg(const CMPluginBase& owner, PROTO_INTERFACE* proto)
        : CProtoIntDlgBase(owner, proto, 5), login(this, 1), password(this, 2), every(this, 3) {
        CreateLink(login, "Login", L"");
        CreateLink(password, "Password", "");
        CreateLink(every, "Every", int32_t{15});
    }
    CCtrlEdit login, password, every;
};

class PageForm : public ::testing::Test {
  protected:
    // A fresh page is built and created on each call, reading the scripted input. Output keeps
    // growing in out across calls within one test.
    app::FormOutcome run(const std::string& input) {
        std::istringstream in(input);
        app::Console console(false, in, out.stream());
        FormDlg page(owner, account.get());
        page.Create();
        return app::runPageForm(page, console, "test page");
    }

    runtime::testing::TestHost host;
    Owner owner;
    // Registers template 5 under owner so that FormDlg's Create can find it.
    DialogTemplateRegistration registration{owner, {formTemplate()}};
    std::unique_ptr<Account> account = std::make_unique<Account>();
    LineCollector out;
};

TEST_F(PageForm, AnswersReplaceKeepOrClearAndApplyOnYes) {
    writeSetting(0, kModule, "Login", std::wstring_view(L"old"));
    writeSetting(0, kModule, "Password", std::string_view("hunter2"));
    // There is one line per box in order (login, password, every), then the answer. ".clear"
    // empties the password, an empty line keeps the value, and "y" applies.
    EXPECT_EQ(run("new@example.com\n.clear\n\ny\n"), app::FormOutcome::Applied);
    EXPECT_EQ(readSetting(0, kModule, "Login", L""), L"new@example.com");
    EXPECT_EQ(readSetting(0, kModule, "Password", "x"), "");
    EXPECT_FALSE(hasSetting(0, kModule, "Every"));  // kept: never written
    EXPECT_TRUE(out.contains("[Account]"));
    EXPECT_TRUE(out.contains("Login: \"old\""));
}

TEST_F(PageForm, ThePasswordIsNeverShown) {
    writeSetting(0, kModule, "Password", std::string_view("hunter2"));
    // Three empty lines keep every field, and "n" discards.
    run("\n\n\nn\n");
    EXPECT_TRUE(out.contains("Password: (set, hidden)"));
    for (const std::string& line : out.lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

TEST_F(PageForm, RefusedAnswerIsAskedAgain) {
    // "ten" for the third box is refused, the prompt is asked again, and "10" is taken.
    EXPECT_EQ(run("\n\nten\n10\ny\n"), app::FormOutcome::Applied);
    EXPECT_TRUE(out.contains("digits only"));
    EXPECT_EQ(readSetting(0, kModule, "Every", int32_t{0}), 10);
}

TEST_F(PageForm, NothingIsSavedWithoutConfirmationOrWhenInputEnds) {
    EXPECT_EQ(run("a\nb\n5\nno\n"), app::FormOutcome::Discarded);
    // Input ends before the confirmation question, so nothing is applied.
    EXPECT_EQ(run("a\nb\n"), app::FormOutcome::InputEnded);
    EXPECT_FALSE(hasSetting(0, kModule, "Login"));
    EXPECT_FALSE(hasSetting(0, kModule, "Password"));
    EXPECT_FALSE(hasSetting(0, kModule, "Every"));
}

// Any answer but y or n asks again: the fields typed so far are not lost.
TEST_F(PageForm, ApplyIsAskedUntilTheAnswerIsYesOrNo) {
    struct Case {
        const char* answers;
        app::FormOutcome outcome;
    };
    const Case cases[] = {
        {"maybe\n\ny\n", app::FormOutcome::Applied},
        {"account edit Q1\n YES \n", app::FormOutcome::Applied},
        {"sure\n N\n", app::FormOutcome::Discarded},
        {"sure\n", app::FormOutcome::InputEnded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // Login is deleted before each case, so hasSetting reflects only this run's outcome.
        deleteSetting(0, kModule, "Login");
        // " YES " and " N" are accepted as yes and no. "maybe", "account edit Q1" and "sure" are
        // asked again.
        EXPECT_EQ(run("typed@example.com\n\n\n" + std::string(c.answers)), c.outcome);
        EXPECT_TRUE(out.contains("please answer y or n"));
        EXPECT_EQ(hasSetting(0, kModule, "Login"), c.outcome == app::FormOutcome::Applied);
    }
}

}  // namespace
