// The plug-in's account page (102) and options page (103) through the model
// every face draws: the controls where the template puts them, the values
// the page loaded, typing with its refusals, apply, cancel, the page's
// thread, and the JSON the browser face receives.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/core/page_form_json.h"
#include "app/core/page_form_model.h"
#include "host/settings.h"
#include "tests/support/account_page_fixture.h"
#include "ui/account_dlg.h"
#include "ui/dialog_ids.h"

namespace {

using app::DialogRect;
using app::FieldInput;
using app::FormApply;
using app::FormControlKind;
using app::PageFormModel;

// The settings module these tests read, write and delete directly, to change what the page loads
// or to check what it saved.
constexpr const char* kModule = test_support::kPageAccount;

// A page that saves but does not accept, as a page that checks its values may.
struct RefusingAccountDlg : CQuorvelAccountDlg {
    using CQuorvelAccountDlg::CQuorvelAccountDlg;
    // The base class saves first, and only then is false returned. ARefusingPageHasSavedButSaysNo
    // depends on that order: it expects FormApply::Refused while the new login is already stored.
    bool ApplySettings() override {
        CQuorvelAccountDlg::ApplySettings();
        return false;
    }
};

// The fixture supplies account, pluginObject, stored() and asSetUp(). Every open() replaces both
// page and form, so a test that opens twice must use only the reference from its latest open.
class PageFormModelTest : public ::testing::Test, protected test_support::AccountPageFixture {
  protected:
    // Dialog defaults to the real account page, and a test passes RefusingAccountDlg to swap in a
    // page that says no. EXPECT is used instead of ASSERT because gtest's ASSERT macros only work
    // in functions that return void.
    template <class Dialog = CQuorvelAccountDlg>
    PageFormModel& open(int templateId) {
        page = std::make_unique<Dialog>(account, templateId);
        // Create() must come before PageFormModel::open. The bare-page test below shows that open
        // on a page not yet created yields no form.
        EXPECT_EQ(page->Create(), page.get());
        form = PageFormModel::open(*page);
        EXPECT_TRUE(form.has_value());
        return *form;
    }

    // Members are destroyed in reverse order, and page is declared before form. So at teardown the
    // model goes first, then the page it was opened on.
    std::unique_ptr<CQuorvelAccountDlg> page;
    std::optional<PageFormModel> form;
};

// Each row is one control, compared by position. The three flags default to false, so a row lists
// them only up to the last one that is true. The poll box row ends "true, true" for digitsOnly and
// number. The wrapping label row ends "false, false, true".
struct Expected {
    FormControlKind kind;
    int id;
    DialogRect pixels;
    bool digitsOnly = false;
    bool number = false;
    bool wraps = false;
};

// The size is checked with ASSERT first, so the indexed loop never reads past controls(). Every
// control on these pages has a control object behind it, so none may be readOnly.
void expectControls(const PageFormModel& form, const std::vector<Expected>& expected) {
    ASSERT_EQ(form.controls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "control " << i);
        const app::FormControl& c = form.controls()[i];
        EXPECT_EQ(c.kind, expected[i].kind);
        EXPECT_EQ(c.id, expected[i].id);
        EXPECT_EQ(c.pixels, expected[i].pixels);
        EXPECT_EQ(c.digitsOnly, expected[i].digitsOnly);
        EXPECT_EQ(c.number, expected[i].number);
        EXPECT_EQ(c.wraps, expected[i].wraps);
        EXPECT_FALSE(c.readOnly);
    }
}

// Dialog units at 7 by 16 px per 4 by 8; edges rounded, halves up.
TEST_F(PageFormModelTest, OptionsPageControlsAreWhereTheTemplatePutsThem) {
    using K = FormControlKind;
    // The page width of 305 units becomes 305 × 7/4 = 533.75, which rounds to 534. Its height of
    // 110 units becomes 110 × 16/8 = 220.
    const PageFormModel& options = open(dlgid::kOptionsPage);
    EXPECT_EQ(options.templateId(), dlgid::kOptionsPage);
    EXPECT_EQ(options.pixels(), (DialogRect{0, 0, 534, 220}));  // 305 by 110 units
    // Rows follow the template's order. Group boxes and labels carry kNoControlId. The password
    // box has its own kind, and only the poll box is digitsOnly and number.
    expectControls(options, {
                                {K::GroupBox, kNoControlId, {12, 14, 510, 110}},
                                {K::Label, kNoControlId, {26, 44, 210, 16}},
                                {K::Edit, dlgid::kLoginBox, {245, 40, 263, 24}},
                                {K::Label, kNoControlId, {26, 80, 210, 16}},
                                {K::PasswordEdit, dlgid::kPasswordBox, {245, 76, 263, 24}},
                                {K::GroupBox, kNoControlId, {12, 134, 510, 70}},
                                {K::Label, kNoControlId, {26, 164, 245, 16}},
                                {K::Edit, dlgid::kPollIntervalBox, {280, 160, 53, 24}, true, true},
                            });
    EXPECT_EQ(options.controls()[0].text, "Account");
    EXPECT_EQ(options.controls()[1].text, "Login (e-mail, phone or user name):");
    // The model keeps the template's units beside the pixels. Here 15 → 26.25 → 26, 82 → 164, 140
    // → 245 and 8 → 16, which matches the row {26, 164, 245, 16} above.
    EXPECT_EQ(options.controls()[6].units, (DialogRect{15, 82, 140, 8}));
}

TEST_F(PageFormModelTest, AccountPageControlsAreWhereTheTemplatePutsThem) {
    using K = FormControlKind;
    const PageFormModel& accountPage = open(dlgid::kAccountPage);
    // The width of 186 units gives 186 × 1.75 = 325.5, and the half rounds up to 326.
    EXPECT_EQ(accountPage.pixels(), (DialogRect{0, 0, 326, 160}));  // 186 by 80 units
    // The last label is the only control marked wraps. Its height of 36 px spans more than one 16
    // px text line.
    expectControls(accountPage, {
                                    {K::Label, kNoControlId, {0, 4, 324, 16}},
                                    {K::Edit, dlgid::kLoginBox, {0, 24, 324, 24}},
                                    {K::Label, kNoControlId, {0, 60, 324, 16}},
                                    {K::PasswordEdit, dlgid::kPasswordBox, {0, 80, 324, 24}},
                                    {K::Label, kNoControlId, {0, 116, 324, 36}, false, false, true},
                                });
    // edit() returns null for an id the page does not hold. The poll interval box exists only on
    // the options page.
    EXPECT_EQ(accountPage.edit(dlgid::kPollIntervalBox), nullptr);
}

// A stored password shows as valueSet with an empty value. The form knows one exists but never
// holds its text.
TEST_F(PageFormModelTest, ValuesAreThoseThePageLoadedAndThePasswordIsNotCopied) {
    PageFormModel& options = open(dlgid::kOptionsPage);
    EXPECT_EQ(options.edit(dlgid::kLoginBox)->value, L"alice@example.com");
    EXPECT_EQ(options.edit(dlgid::kPollIntervalBox)->value, L"30");
    const app::FormControl* password = options.edit(dlgid::kPasswordBox);
    EXPECT_TRUE(password->valueSet);
    EXPECT_EQ(password->value, L"");

    // The model reflects what the page loaded when it opened, so the page is reopened after the
    // settings are removed.
    deleteSetting(0, kModule, "Password");
    deleteSetting(0, kModule, "PollInterval");
    PageFormModel& fresh = open(dlgid::kOptionsPage);
    EXPECT_FALSE(fresh.edit(dlgid::kPasswordBox)->valueSet);
    EXPECT_EQ(fresh.edit(dlgid::kPollIntervalBox)->value, L"15");  // the option's default
}

TEST_F(PageFormModelTest, RefusedTextsChangeNothingAndSayWhy) {
    // Each case names a page, a box, the text typed, the refusal expected, and a phrase its reason
    // must contain.
    struct Case {
        int page;
        int box;
        const wchar_t* text;
        FieldInput result;
        const char* reason;
    };
    // "99999999999" and the empty text contain no non-digit, so they pass the digit check but are
    // refused as NotANumber. Only "ten" and "-5" fail the digit check.
    const Case cases[] = {
        {dlgid::kOptionsPage, dlgid::kPollIntervalBox, L"ten", FieldInput::NotDigits,
         "this field takes digits only"},
        {dlgid::kOptionsPage, dlgid::kPollIntervalBox, L"-5", FieldInput::NotDigits, "digits only"},
        {dlgid::kOptionsPage, dlgid::kPollIntervalBox, L"99999999999", FieldInput::NotANumber,
         "whole number"},
        {dlgid::kOptionsPage, dlgid::kPollIntervalBox, L"", FieldInput::NotANumber, "whole number"},
        {dlgid::kOptionsPage, kNoControlId, L"x", FieldInput::NotOnThePage, "not on the page"},
        {dlgid::kAccountPage, dlgid::kPollIntervalBox, L"60", FieldInput::NotOnThePage,
         "not on the page"},
    };
    // Every case opens a fresh page, so one case's typing cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.page << " / " << c.box);
        PageFormModel& form = open(c.page);
        const app::FormControl* box = form.edit(c.box);
        // The box is null for kNoControlId, and for the poll box on the account page. For those,
        // before is empty and the value check is skipped.
        const std::wstring before = box ? box->value : L"";
        EXPECT_EQ(form.setValue(c.box, c.text), c.result);
        // The reason is matched as a substring, so the cases list only the key words.
        EXPECT_NE(app::refusalReason(c.result).find(c.reason), std::string::npos);
        if (box) {
            EXPECT_EQ(box->value, before);
        }
        // Apply still succeeds after a refusal, and the stored settings match the fixture's setup.
        // A refused text leaves nothing to save.
        EXPECT_EQ(form.apply(), FormApply::Applied);
        EXPECT_EQ(stored(), asSetUp());
    }
    EXPECT_EQ(app::refusalReason(FieldInput::Accepted), "");
}

TEST_F(PageFormModelTest, ApplySavesThroughTheLinksAndANewPasswordDropsTheToken) {
    PageFormModel& options = open(dlgid::kOptionsPage);
    // The accepted password is not copied back into the model's value, as the empty value checked
    // below shows.
    EXPECT_EQ(options.setValue(dlgid::kPasswordBox, L"new-pässword"), FieldInput::Accepted);
    EXPECT_EQ(options.setValue(dlgid::kPollIntervalBox, L"60"), FieldInput::Accepted);
    EXPECT_EQ(options.edit(dlgid::kPollIntervalBox)->value, L"60");
    EXPECT_EQ(options.edit(dlgid::kPasswordBox)->value, L"");
    // Typing only changes the model. Nothing reaches the settings until apply.
    EXPECT_EQ(stored(), asSetUp());  // nothing before apply

    EXPECT_EQ(options.apply(), FormApply::Applied);
    // The typed password is stored as UTF-8: "ä" becomes the bytes C3 A4.
    EXPECT_EQ(stored(), (Stored{L"alice@example.com", "new-p\xc3\xa4ssword", 60, false}));
    // Apply also updates the account's option object, not just the stored setting.
    EXPECT_EQ(account->optPollInterval.read(), 60);

    // The page stays open: a second round saves again.
    EXPECT_EQ(options.setValue(dlgid::kLoginBox, L"bob@example.com"), FieldInput::Accepted);
    // Apply leaves the page open, so a second edit and apply save again.
    EXPECT_EQ(options.apply(), FormApply::Applied);
    EXPECT_EQ(account->optLogin.read(), L"bob@example.com");
}

TEST_F(PageFormModelTest, ARefusingPageHasSavedButSaysNo) {
    PageFormModel& accountPage = open<RefusingAccountDlg>(dlgid::kAccountPage);
    // The result of setValue is not checked here. The test only cares that apply saves and still
    // reports Refused.
    accountPage.setValue(dlgid::kLoginBox, L"bob@example.com");
    EXPECT_EQ(accountPage.apply(), FormApply::Refused);
    EXPECT_EQ(readSetting(0, kModule, "Login", L""), L"bob@example.com");
}

// Cancel closes the model. After that, apply reports Closed and setValue reports Closed. The three
// values typed before cancel are never saved.
TEST_F(PageFormModelTest, CancelSavesNothingAndClosesThePage) {
    PageFormModel& options = open(dlgid::kOptionsPage);
    options.setValue(dlgid::kLoginBox, L"bob@example.com");
    options.setValue(dlgid::kPasswordBox, L"new-password");
    options.setValue(dlgid::kPollIntervalBox, L"60");
    EXPECT_TRUE(options.cancel());
    EXPECT_TRUE(options.isClosed());
    EXPECT_EQ(options.apply(), FormApply::Closed);
    EXPECT_EQ(options.setValue(dlgid::kLoginBox, L"carol"), FieldInput::Closed);
    EXPECT_EQ(stored(), asSetUp());
}

TEST_F(PageFormModelTest, AnotherThreadChangesNothing) {
    PageFormModel& options = open(dlgid::kOptionsPage);
    std::optional<FieldInput> typed;
    std::optional<FormApply> applied;
    // This starts as true, so the check below passes only if cancel on the other thread actually
    // ran and returned false.
    bool cancelled = true;
    std::thread other([&] {
        typed = options.setValue(dlgid::kPasswordBox, L"new-password");
        applied = options.apply();
        cancelled = options.cancel();
    });
    // The thread is joined before its results are read, so reading them does not race with the
    // thread.
    other.join();
    EXPECT_EQ(typed, FieldInput::WrongThread);
    EXPECT_EQ(applied, FormApply::WrongThread);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(options.isClosed());
    // Every call from the other thread was refused and the page is still open, so apply from the
    // test's thread succeeds with nothing to save.
    EXPECT_EQ(options.apply(), FormApply::Applied);  // nothing was typed on the page
    EXPECT_EQ(stored(), asSetUp());
}

// A page that made no control objects shows its boxes, but they take nothing.
TEST_F(PageFormModelTest, BoxesWithoutControlObjectsAreReadOnlyAndAPageNotCreatedHasNoForm) {
    // This is a plain CDlgBase on the options template, with no CCtrlEdit objects bound to its
    // boxes.
    CDlgBase bare(pluginObject, dlgid::kOptionsPage);
    EXPECT_FALSE(PageFormModel::open(bare).has_value());
    ASSERT_NE(bare.Create(), nullptr);
    std::optional<PageFormModel> shown = PageFormModel::open(bare);
    ASSERT_TRUE(shown.has_value());
    const app::FormControl* login = shown->edit(dlgid::kLoginBox);
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->readOnly);
    // The boxes are drawn from the template, but with no control object behind them a value is
    // refused as ReadOnly.
    EXPECT_EQ(shown->setValue(dlgid::kLoginBox, L"bob"), FieldInput::ReadOnly);
    EXPECT_EQ(shown->apply(), FormApply::Applied);
    EXPECT_EQ(stored(), asSetUp());
}

TEST_F(PageFormModelTest, JsonHasThePixelsAndNeverThePassword) {
    // A stored login with a terminal escape and a bidirectional override.
    writeSetting(0, kModule, "Login", std::wstring_view(L"al\x1b[2Jice\x202e"));
    PageFormModel& options = open(dlgid::kOptionsPage);
    options.setValue(dlgid::kPasswordBox, L"typed-secret");
    // The dump is searched as a whole, so a password would be caught in any member.
    const std::string text = app::pageFormJson(options).dump();
    EXPECT_EQ(text.find("old-password"), std::string::npos);
    EXPECT_EQ(text.find("typed-secret"), std::string::npos);

    const JsonNode page = JsonNode::parse(text);
    ASSERT_TRUE(page.isValid());
    EXPECT_EQ(page["template"].asInt(), dlgid::kOptionsPage);
    EXPECT_EQ(page["width"].asInt(), 534);
    EXPECT_EQ(page["height"].asInt(), 220);
    EXPECT_EQ(page["fontPixels"].asInt(), app::kPageFontPixels);
    const std::vector<JsonNode> controls = page["controls"].children();
    // There are eight controls, matching the options page rows in the first test.
    ASSERT_EQ(controls.size(), 8u);

    const JsonNode& group = controls[0];
    EXPECT_EQ(group["kind"].asText(), "groupbox");
    EXPECT_EQ(group["text"].asText(), "Account");
    EXPECT_TRUE(group["value"].isNull());

    const JsonNode& login = controls[2];
    EXPECT_EQ(login["kind"].asText(), "edit");
    EXPECT_EQ(login["id"].asInt(), dlgid::kLoginBox);
    EXPECT_EQ(login["value"].asText(), "al\xef\xbf\xbd[2Jice");  // cleaned: U+FFFD, no override
    EXPECT_EQ(login["valueSet"].asText(), "true");

    const JsonNode& password = controls[4];
    EXPECT_EQ(password["kind"].asText(), "password");
    // The password control's value is null even though a password is stored and another was typed;
    // only valueSet says one exists.
    EXPECT_TRUE(password["value"].isNull());
    EXPECT_EQ(password["valueSet"].type(), JsonType::Bool);
    EXPECT_EQ(password["valueSet"].asText(), "true");

    const JsonNode& poll = controls[7];
    // The geometry must be JSON numbers, not strings.
    for (const char* member : {"x", "y", "width", "height"})
        EXPECT_EQ(poll[member].type(), JsonType::Number) << member;
    EXPECT_EQ(poll["x"].asInt(), 280);
    EXPECT_EQ(poll["y"].asInt(), 160);
    EXPECT_EQ(poll["width"].asInt(), 53);
    EXPECT_EQ(poll["height"].asInt(), 24);
    EXPECT_EQ(poll["flags"]["digitsOnly"].asText(), "true");
    EXPECT_EQ(poll["flags"]["number"].asText(), "true");
    EXPECT_EQ(poll["flags"]["readOnly"].asText(), "false");
    EXPECT_EQ(poll["value"].asText(), "30");
}

// Rounded to nearest, halves away from zero; the plug-in's numbers never
// overflow on the way.
TEST(DialogPixels, UnitsToPixels) {
    // 1 × 1.75 = 1.75 rounds to 2. 2 × 1.75 = 3.5 goes up to 4. -2 gives -3.5, which goes away
    // from zero to -4.
    EXPECT_EQ(app::horizontalPixels(1), 2);  // 1.75
    EXPECT_EQ(app::horizontalPixels(2), 4);  // 3.5
    EXPECT_EQ(app::horizontalPixels(-2), -4);
    EXPECT_EQ(app::verticalPixels(-3), -6);
    const int most = std::numeric_limits<int>::max();
    // At int's maximum the result is the maximum itself, not a wrapped value.
    EXPECT_EQ(app::horizontalPixels(most), most);
    EXPECT_EQ(app::toPixels({most, most, most, most}), (DialogRect{most, most, most, most}));
    // The left edge is 10 × 1.75 = 17.5, which rounds to 18. The right edge is 5 × 1.75 = 8.75,
    // which rounds to 9. A right edge left of x gives a width of 0, not a negative one.
    EXPECT_EQ(app::toPixels({10, 10, -5, 8}), (DialogRect{18, 20, 0, 16}));
    // Two boxes that meet in units meet in pixels.
    const DialogRect left = app::toPixels({0, 0, 3, 8});
    const DialogRect right = app::toPixels({3, 0, 3, 8});
    // Box left's right edge and box right's x are both 3 units = 5.25, which rounds to 5, so the
    // boxes still meet.
    EXPECT_EQ(left.x + left.width, right.x);
}

}  // namespace
