// The account and options pages through the browser face's API, over the
// plug-in's own pages: their controls where the template puts them, never a
// password, an apply that takes every text or none, and the network page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/page_form_model.h"
#include "app/web/form_api.h"
#include "app/web/network_api.h"
#include "host/json.h"
#include "host/settings.h"
#include "host/utils.h"
#include "plugin/plugin_object.h"
#include "runtime/net/network_settings.h"
#include "tests/support/account_page_fixture.h"
#include "ui/account_dlg.h"
#include "ui/dialog_ids.h"
#include "web_fixture.h"

namespace {

using app::web::WebRequest;
using app::web::WebResponse;

// The case-insensitive match in PageActions means this name also opens its account when sent in
// another letter case, as the 404/503 test shows with "Q1".
constexpr const char* kAccount = test_support::kPageAccount;

// The messenger's side as web_commands.cpp has it: each call opens the
// account's page, runs the work and drops the page.
class PageActions : public web_test::RecordingActions {
  public:
    // The account pointer comes from the AccountPageFixture base. Base classes are built before
    // members, so it is already set when FormApi builds its actions member.
    explicit PageActions(CQuorvelProto* account) : account_(account) {}

    // Checks run in a fixed order: busy first, then the account name without letter case, then
    // page creation. A busy messenger therefore answers Busy even for a name it does not know. The
    // work callback runs only when Opened is returned.
    app::web::PageAccess withAccountPage(
        const std::string& name, app::web::AccountPageKind kind,
        const std::function<void(app::PageFormModel&)>& work) override {
        if (busy)
            return app::web::PageAccess::Busy;
        if (compareTextNoCase(name, account_->moduleName) != 0)
            return app::web::PageAccess::NoAccount;
        // The dialog lives only for this call. The work runs while it exists, and the unique_ptr
        // destroys it on return, so the form model is not used after this method ends.
        std::unique_ptr<CDlgBase> page;
        // Any kind other than Account gets the options dialog. Only that dialog needs the explicit
        // Create call here.
        if (kind == app::web::AccountPageKind::Account) {
            page.reset(account_->CreateAccountPage(nullptr));
        } else {
            page = std::make_unique<CQuorvelAccountDlg>(account_, dlgid::kOptionsPage);
            page->Create();
        }
        std::optional<app::PageFormModel> form = app::PageFormModel::open(*page);
        // If the template cannot be read into a form model, the work never runs and the caller
        // sees NoPage.
        if (!form)
            return app::web::PageAccess::NoPage;
        work(*form);
        return app::web::PageAccess::Opened;
    }

    // Set by a test to imitate a messenger that cannot take the request now. Nothing is opened
    // while it is true.
    bool busy = false;

  private:
    CQuorvelProto* account_;
};

// A body that is not JSON records a non-fatal failure showing the text, but still returns the
// node, so the checks that follow report their own mismatches.
JsonNode bodyOf(const WebResponse& response) {
    JsonNode json = JsonNode::parse(response.body);
    EXPECT_TRUE(json.isValid()) << response.body;
    return json;
}

class FormApi : public ::testing::Test, protected test_support::AccountPageFixture {
  protected:
    // The method follows the body: an empty body makes a GET and any body a POST. An apply with an
    // empty string would therefore not be a POST.
    static WebRequest pageRequest(const std::string& name, const std::string& kind,
                                  std::string body = {}) {
        WebRequest request;
        request.method = body.empty() ? "GET" : "POST";
        request.pathParams = {{"name", name}, {"kind", kind}};
        request.body = std::move(body);
        return request;
    }
    WebResponse page(const std::string& kind, const std::string& name = kAccount) {
        return app::web::accountPageResponse(pageRequest(name, kind), actions);
    }
    WebResponse apply(const std::string& kind, const std::string& body,
                      const std::string& name = kAccount) {
        return app::web::applyAccountPageResponse(pageRequest(name, kind, body), actions);
    }

    // Built from the fixture's account. It answers every page and apply request the helpers above
    // make.
    PageActions actions{account};
};

TEST_F(FormApi, TheAccountPageHoldsTheTemplatesControlsAtTheirPlacesAndNeverThePassword) {
    WebResponse response = page("account");
    ASSERT_EQ(response.status, 200) << response.body;
    // The fixture stores "old-password" as the account's password. The raw body must not contain
    // it anywhere, not just in the password control.
    EXPECT_EQ(response.body.find("old-password"), std::string::npos);
    JsonNode json = bodyOf(response);
    EXPECT_EQ(json["template"].asInt(), dlgid::kAccountPage);
    EXPECT_EQ(json["width"].asInt(), 326);
    EXPECT_EQ(json["height"].asInt(), 160);
    EXPECT_EQ(json["account"].asText(), kAccount);
    EXPECT_EQ(json["page"].asText(), "account");
    struct Expected {
        const char* kind;
        int id;
        int x, y, width, height;
    };
    // Worked layout: each box sits 20 below its label (4+16+4 = 24, 60+16+4 = 80). The second pair
    // starts 56 lower than the first. Every control is 324 wide inside the 326-wide page.
    const std::vector<Expected> expected = {
        {"label", kNoControlId, 0, 4, 324, 16},   {"edit", dlgid::kLoginBox, 0, 24, 324, 24},
        {"label", kNoControlId, 0, 60, 324, 16},  {"password", dlgid::kPasswordBox, 0, 80, 324, 24},
        {"label", kNoControlId, 0, 116, 324, 36},
    };
    const std::vector<JsonNode> controls = json["controls"].children();
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "control " << i);
        const JsonNode& c = controls[i];
        EXPECT_EQ(c["kind"].asText(), expected[i].kind);
        EXPECT_EQ(c["id"].asInt(), expected[i].id);
        EXPECT_EQ(c["x"].asInt(), expected[i].x);
        EXPECT_EQ(c["y"].asInt(), expected[i].y);
        EXPECT_EQ(c["width"].asInt(), expected[i].width);
        EXPECT_EQ(c["height"].asInt(), expected[i].height);
    }
    EXPECT_EQ(controls[1]["value"].asText(), "alice@example.com");
    // The password control reports only that a value exists (valueSet) while its value stays null.
    EXPECT_TRUE(controls[3]["value"].isNull());
    EXPECT_EQ(controls[3]["valueSet"].asText(), "true");

    JsonNode options = bodyOf(page("options"));
    EXPECT_EQ(options["template"].asInt(), dlgid::kOptionsPage);
    EXPECT_EQ(options["width"].asInt(), 534);
    EXPECT_EQ(options["controls"].children()[7]["flags"]["digitsOnly"].asText(), "true");
}

TEST_F(FormApi, AnApplyWithARefusedTextSaysWhyForThatFieldAndSavesNothing) {
    struct Case {
        const char* kind;
        std::string body;
        int status;
        int refusedId;  // 0: no field named
        const char* reason;
    };
    // A login change keyed by its control's number, as the values object expects. It is placed
    // before a refused field to show that apply takes all texts or none.
    const std::string login = "\"1001\":\"bob@example.com\"";
    // Field refusals are 422 and name the field. A body that is not an object of number-keyed
    // strings is 400 with a general error mentioning "values". 99999999999 does not fit an int,
    // hence "whole number".
    const std::vector<Case> cases = {
        {"options", "{\"values\":{\"1003\":\"ten\"}}", 422, 1003, "digits only"},
        // What was taken before the refusal is not saved either.
        {"options", "{\"values\":{" + login + ",\"1003\":\"ten\"}}", 422, 1003, "digits only"},
        {"options", "{\"values\":{\"1003\":\"99999999999\"}}", 422, 1003, "whole number"},
        {"account", "{\"values\":{" + login + ",\"1003\":\"60\"}}", 422, 1003, "not on the page"},
        {"options", "not json", 400, 0, "values"},
        {"options", "{\"values\":[\"x\"]}", 400, 0, "values"},
        {"options", "{\"values\":{\"login\":\"x\"}}", 400, 0, "values"},
        {"options", "{\"values\":{\"1001\":5}}", 400, 0, "values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        WebResponse response = apply(c.kind, c.body);
        EXPECT_EQ(response.status, c.status) << response.body;
        JsonNode json = bodyOf(response);
        if (c.refusedId != 0) {
            ASSERT_EQ(json["fields"].size(), 1u) << response.body;
            JsonNode field = json["fields"].children()[0];
            EXPECT_EQ(field["id"].asInt(), c.refusedId);
            EXPECT_NE(field["error"].asText().find(c.reason), std::string::npos) << response.body;
        } else {
            EXPECT_NE(json["error"].asText().find(c.reason), std::string::npos) << response.body;
        }
        // Checked after every case, including the one with a valid login before the refusal:
        // nothing reaches the stored settings.
        EXPECT_EQ(stored(), asSetUp());
    }
}

TEST_F(FormApi, ApplyingANewPasswordRemovesTheStoredTokenAndAPollIntervalKeepsIt) {
    WebResponse poll = apply("options", "{\"values\":{\"1003\":\"60\"}}");
    ASSERT_EQ(poll.status, 200) << poll.body;
    // The last Stored member stays true after a poll-interval change. The password test below
    // shows it turning false once a new password is applied.
    EXPECT_EQ(stored(), (Stored{L"alice@example.com", "old-password", 60, true}));

    WebResponse password = apply("account", "{\"values\":{\"1002\":\"new-s\\u00e9cret\"}}");
    ASSERT_EQ(password.status, 200) << password.body;
    EXPECT_EQ(password.body.find("cret"), std::string::npos);
    JsonNode json = bodyOf(password);
    EXPECT_EQ(json["applied"].asText(), "true");
    EXPECT_EQ(json["page"]["controls"].children()[3]["valueSet"].asText(), "true");
    // The literal is split because a \x escape takes every hex digit that follows, and "c" is a
    // hex digit. "\xa9cret" would not end the escape at a9.
    EXPECT_EQ(stored(), (Stored{L"alice@example.com",
                                "new-s\xc3\xa9"
                                "cret",
                                60, false}));
}

TEST_F(FormApi, AnUnknownAccountOrPageIs404AndABusyMessenger503) {
    EXPECT_EQ(page("account", "q2").status, 404);
    EXPECT_EQ(page("wizard").status, 404);
    EXPECT_EQ(apply("options", "{\"values\":{}}", "q2").status, 404);
    // The same account as kAccount, found through the case-insensitive comparison in
    // withAccountPage.
    EXPECT_EQ(page("options", "Q1").status, 200);  // any letter case
    actions.busy = true;
    EXPECT_EQ(page("options").status, 503);
    // Neither the 404s nor the 503 stored anything.
    EXPECT_EQ(stored(), asSetUp());

    WebRequest remove;
    remove.method = "POST";
    remove.pathParams = {{"name", "q2"}};
    // Removal is matched by name the same way: an unknown name is 404.
    EXPECT_EQ(app::web::removeAccountResponse(remove, actions).status, 404);
}

TEST_F(FormApi, AddingAnAccountSaysWhyNot) {
    struct Case {
        std::string body;
        app::web::ActionResult result;
        int status;
    };
    // actions.next scripts what the messenger answers. A missing name or a non-string displayName
    // is 400 even though the scripted result is done. A refusal is 400 with its problem text, and
    // a busy one 503.
    const std::vector<Case> cases = {
        {"{\"name\":\"Q2\",\"displayName\":\"Work\"}", {true, {}, false}, 200},
        {"{\"name\":\"Q2\"}", {false, "there is an account Q2 already", false}, 400},
        {"{\"name\":\"Q2\"}", {false, "busy", true}, 503},
        {"{\"displayName\":\"Work\"}", {true, {}, false}, 400},
        {"{\"name\":\"Q2\",\"displayName\":3}", {true, {}, false}, 400},
    };
    for (const Case& c : cases) {
        actions.next = c.result;
        WebRequest request;
        request.method = "POST";
        request.body = c.body;
        WebResponse response = app::web::addAccountResponse(request, actions);
        EXPECT_EQ(response.status, c.status) << c.body << " " << response.body;
        // Only scripted refusals carry the messenger's words, and the error must be those words
        // exactly.
        if (!c.result.done) {
            EXPECT_EQ(bodyOf(response)["error"].asText(), c.result.problem);
        }
    }
}

TEST_F(FormApi, TheNetworkPageStoresWhatItTakesAndSaysWhyNot) {
    using runtime::net::kConnectToKey;
    using runtime::net::kNetworkModule;
    const std::string entry = "api.quorvel.example:443:127.0.0.1:40123";
    struct Case {
        std::string body;
        int status;
        std::string connectTo;  // stored afterwards
        const char* field;      // refused: the field named
    };
    // The cases share one stored setting and run in order. Each refused case expects the
    // previously stored entry to remain. The last case shows that an empty string clears the entry
    // rather than being refused.
    const std::vector<Case> cases = {
        {"{\"connectTo\":\"" + entry + "\"}", 200, entry, ""},
        {"{\"connectTo\":\"nonsense\"}", 400, entry, "connectTo"},
        {"{\"caBundle\":\"/no/such/ca.pem\"}", 400, entry, "caBundle"},
        {"{\"connectTo\":5}", 400, entry, ""},
        {"[]", 400, entry, ""},
        {"{\"connectTo\":\"\"}", 200, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        WebRequest request;
        request.method = "POST";
        request.body = c.body;
        WebResponse response = app::web::setNetworkResponse(request);
        EXPECT_EQ(response.status, c.status) << response.body;
        // Read with an empty default, so a cleared entry and a missing one look the same here.
        EXPECT_EQ(readSetting(0, kNetworkModule, kConnectToKey, ""), c.connectTo);
        // An empty field string means the reply is not required to name a field.
        if (*c.field) {
            EXPECT_EQ(bodyOf(response)["field"].asText(), c.field);
        }
        // After every case the network page's GET reports exactly what is stored.
        EXPECT_EQ(bodyOf(app::web::networkResponse())["connectTo"].asText(), c.connectTo);
    }
}

}  // namespace
