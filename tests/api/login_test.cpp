// PerformLogin and AskVerification against a scripted service.
#include <gtest/gtest.h>

#include <optional>

#include "host/settings.h"
#include "host/ui.h"
#include "plugin/settings_keys.h"
#include "runtime/ui/translation.h"
#include "tests/api/api_fixture.h"

namespace {

using runtime::testing::FormFields;

// Both helpers below store and read under this module name with index 0, so a test reads back
// exactly the settings the login wrote.
constexpr const char* kModule = "Quorvel1";
// A complete successful reply; the tests check that session_key, session_secret_key, api_server
// and uid reach sessionKey, sessionSecret, apiServer and ownUid, and that auth_token TOKEN2
// replaces whatever token was stored before.
constexpr const char* kGoodSession =
    R"({"session_key":"SK9","session_secret_key":"SS9","api_server":"https://apis.quorvel.example/","uid":"42","auth_token":"TOKEN2"})";

// Adds helpers that read back what a login left behind: stored settings, acknowledgements, request
// paths and the session key.
class LoginTest : public ApiFixture {
  protected:
    void store(std::string_view key, std::string_view value) {
        writeSetting(0, kModule, key, value);
    }
    // An absent setting reads as "", so "deleted" and "stored empty" both compare equal to "".
    std::string stored(std::string_view key) { return readSetting(0, kModule, key, ""); }

    // The reasons of every login-failure acknowledgement so far.
    std::vector<int64_t> failureReasons() {
        // Only failed Login acknowledgements are collected, so status or success acks sent during
        // a login never show up here.
        std::vector<int64_t> reasons;
        for (const Ack& ack : host.acks()) {
            if (ack.type == AckType::Login && ack.result == AckResult::Failed) {
                // The parameter is read with std::get as int64_t; if it held another alternative,
                // std::get would throw and the test would fail.
                reasons.push_back(std::get<int64_t>(ack.param));
            }
        }
        return reasons;
    }
    // The paths are kept in the order sent, so comparing against Paths checks both which endpoints
    // were called and their order.
    std::vector<std::string> paths() {
        std::vector<std::string> result;
        for (const auto& r : http.requests()) {
            result.push_back(r.path());
        }
        return result;
    }
    std::string sessionKey() {
        // The session fields are read under sessionLock, and a copy is returned, so the lock is
        // released before the caller compares.
        HostLockGuard guard(account.sessionLock);
        return account.sessionKey;
    }
};

using Paths = std::vector<std::string>;
using Reasons = std::vector<int64_t>;

// A token the service accepts needs no password and no second request.
TEST_F(LoginTest, AcceptedTokenNeedsOneRequestAndFillsTheSession) {
    store(keys::kAuthToken, "TOKEN1");
    http.on("api/auth/loginByToken").reply(200, kGoodSession);

    EXPECT_TRUE(account.PerformLogin());

    EXPECT_EQ(paths(), (Paths{"api/auth/loginByToken"}));
    // The sent fields are compared as a whole, so an extra or missing field fails the test.
    const FormFields sent = callerParams(http.requests().at(0));
    EXPECT_EQ(sent, (FormFields{{"token", "TOKEN1"}, {"verification_supported_v", "1"}}));
    EXPECT_EQ(stored(keys::kAuthToken), "TOKEN2");
    {
        // The scoped block holds the lock only while the four fields are read, and releases it
        // before the log and ack checks.
        HostLockGuard guard(account.sessionLock);
        EXPECT_EQ(account.sessionKey, "SK9");
        EXPECT_EQ(account.sessionSecret, "SS9");
        EXPECT_EQ(account.apiServer, "https://apis.quorvel.example/");
        EXPECT_EQ(account.ownUid, "42");
    }
    EXPECT_TRUE(host.logContains("logged in as 42, api server https://apis.quorvel.example/"));
    EXPECT_TRUE(failureReasons().empty());
}

TEST_F(LoginTest, PasswordLoginSendsTheCredentialsAndStoresTheNewToken) {
    // The name is written as wide text and must arrive as UTF-8 (ü becomes bytes C3 BC); the
    // password holds & and = and must read back unchanged in the parsed fields.
    account.optLogin.write(L"J\u00fcrgen");
    store(keys::kPassword, "pw&=1");
    http.on("api/auth/login").reply(200, kGoodSession);

    EXPECT_TRUE(account.PerformLogin());

    EXPECT_EQ(paths(), (Paths{"api/auth/login"}));
    EXPECT_EQ(callerParams(http.requests().at(0)), (FormFields{{"user_name", "J\xc3\xbcrgen"},
                                                               {"password", "pw&=1"},
                                                               {"gen_token", "true"},
                                                               {"verification_supported_v", "1"}}));
    EXPECT_EQ(stored(keys::kAuthToken), "TOKEN2");
}

// The failure table: what was stored, what the service said, what follows.
TEST_F(LoginTest, FailuresGiveOneReasonAndKeepOrDropTheToken) {
    // Each row gives the stored token and password and the scripted replies, then expects the
    // request paths, one failure reason, the token left behind, and whether the fallback line was
    // logged.
    struct Case {
        const char* name;
        const char* token;                   // stored before
        const char* password;                // stored before
        // nullopt scripts the endpoint with noReply, so the request gets no answer at all.
        std::optional<const char*> byToken;  // reply to loginByToken; nullopt: no reply
        std::optional<const char*> byPassword;
        Paths requests;
        int64_t reason;
        const char* tokenAfter;
        bool refusedLine;
    };
    const char* kRefused = R"({"error_code":5,"error_msg":"bad token"})";
    const char* kWrongPassword = R"({"error_code":7,"error_msg":"wrong password"})";
    // Traced rows: with a refused token (error_code 5), the token is dropped and the password is
    // tried if one is stored. With no reply or a non-JSON reply, T1 is kept and no password
    // request follows. Refusals, and having nothing to try, give reason 1; a missing or unusable
    // reply gives reason 2.
    const Case cases[] = {
        {"token refused, no password",
         "T1",
         "",
         kRefused,
         kGoodSession,
         {"api/auth/loginByToken"},
         1,
         "",
         true},
        {"token refused, password login gets no reply",
         "T1",
         "pw",
         kRefused,
         std::nullopt,
         {"api/auth/loginByToken", "api/auth/login"},
         2,
         "",
         true},
        {"token refused, password refused",
         "T1",
         "pw",
         kRefused,
         kWrongPassword,
         {"api/auth/loginByToken", "api/auth/login"},
         1,
         "",
         true},
        {"network down keeps the token",
         "T1",
         "pw",
         std::nullopt,
         kGoodSession,
         {"api/auth/loginByToken"},
         2,
         "T1",
         false},
        {"token reply not json keeps the token",
         "T1",
         "pw",
         "<html>",
         kGoodSession,
         {"api/auth/loginByToken"},
         2,
         "T1",
         false},
        {"no token, no password", "", "", kGoodSession, kGoodSession, {}, 1, "", false},
        {"password refused",
         "",
         "pw",
         kGoodSession,
         kWrongPassword,
         {"api/auth/login"},
         1,
         "",
         false},
        {"password login gets no reply",
         "",
         "pw",
         kGoodSession,
         std::nullopt,
         {"api/auth/login"},
         2,
         "",
         false},
    };
    // The account and host persist across rows, so requests, acks, log and token are reset before
    // each row, and both endpoints are re-scripted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.clearRequests();
        host.clearAcks();
        host.clearLog();
        deleteSetting(0, kModule, keys::kAuthToken);
        store(keys::kAuthToken, c.token);
        store(keys::kPassword, c.password);
        account.optLogin.write(L"ann");
        auto& by_token = http.on("api/auth/loginByToken");
        c.byToken ? by_token.reply(200, *c.byToken) : by_token.noReply();
        auto& by_password = http.on("api/auth/login");
        c.byPassword ? by_password.reply(200, *c.byPassword) : by_password.noReply();

        // Every row ends in failure, and the row's checks show how it failed.
        EXPECT_FALSE(account.PerformLogin());

        EXPECT_EQ(paths(), c.requests);
        // Exactly one failure acknowledgement is expected for each call, never one per request
        // tried.
        EXPECT_EQ(failureReasons(), Reasons{c.reason});
        EXPECT_EQ(stored(keys::kAuthToken), c.tokenAfter);
        EXPECT_EQ(host.logContains("token login refused, trying the password"), c.refusedLine);
    }
}

// Both requests happen within one PerformLogin call, and success leaves no failure ack behind.
TEST_F(LoginTest, RefusedTokenFallsBackToThePasswordInTheSameCall) {
    store(keys::kAuthToken, "OLD");
    store(keys::kPassword, "pw");
    account.optLogin.write(L"ann");
    http.on("api/auth/loginByToken").reply(200, R"({"error_code":5,"error_msg":"expired"})");
    http.on("api/auth/login").reply(200, kGoodSession);

    EXPECT_TRUE(account.PerformLogin());

    EXPECT_EQ(paths(), (Paths{"api/auth/loginByToken", "api/auth/login"}));
    EXPECT_TRUE(host.logContains("token login refused, trying the password"));
    EXPECT_EQ(stored(keys::kAuthToken), "TOKEN2");
    EXPECT_EQ(sessionKey(), "SK9");
    EXPECT_TRUE(failureReasons().empty());
}

// The reply carries session fields as well as a verification_url, yet none of them is stored. The
// No and Yes rounds share one fixture, so message boxes and opened addresses are counted before
// each round instead of cleared.
TEST_F(LoginTest, VerificationStoresNothingAndOpensThePageOnlyOnYes) {
    const std::string address = "https://quorvel.example/verify?c=1";
    for (const int answer : {mb::kAnswerNo, mb::kAnswerYes}) {
        SCOPED_TRACE(answer);
        host.clearAcks();
        store(keys::kPassword, "pw");
        http.on("api/auth/login")
            .reply(
                200,
                R"({"verification_url":")" + address +
                    R"(","auth_token":"NEW","session_key":"K","session_secret_key":"S","uid":"1"})");
        // The queued answer is taken by the message box that the login shows.
        host.queueMessageBoxAnswer(answer);
        const auto boxes_before = host.messageBoxes().size();
        const auto opened_before = host.openedAddresses().size();

        EXPECT_FALSE(account.PerformLogin());

        EXPECT_EQ(failureReasons(), Reasons{1});
        EXPECT_EQ(stored(keys::kAuthToken), "");
        EXPECT_EQ(sessionKey(), "");
        EXPECT_TRUE(host.logContains("login needs a verification: " + address));
        const auto boxes = host.messageBoxes();
        ASSERT_EQ(boxes.size(), boxes_before + 1);
        const auto& box = boxes.back();
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, L"Quorvel one");
        EXPECT_EQ(box.style, mb::kYesNo | mb::kIconInformation | mb::kTopmost);
        // This pins the combined flags to their exact numeric value, so a change to any flag
        // constant is caught.
        EXPECT_EQ(box.style, 0x40044u);
        EXPECT_EQ(box.text,
                  L"Quorvel asks to confirm this login (captcha or a code) on its web page.\n\n"
                  L"Open the page in the browser now? Go online again once it is confirmed.\n\n"
                  L"https://quorvel.example/verify?c=1");
        const auto opened = host.openedAddresses();
        // The page opens only on Yes, and with exactly the address from the reply.
        if (answer == mb::kAnswerYes) {
            ASSERT_EQ(opened.size(), opened_before + 1);
            EXPECT_EQ(opened.back(), address);
        } else {
            EXPECT_EQ(opened.size(), opened_before);
        }
    }
}

// The empty session secret makes the login fail with reason 7, but the new key and token from the
// same reply are still kept.
TEST_F(LoginTest, ReplyWithoutSecretGivesReasonSevenButKeepsTheNewKeyAndToken) {
    store(keys::kPassword, "pw");
    http.on("api/auth/login")
        .reply(200, R"({"session_key":"NEWKEY","session_secret_key":"","auth_token":"T3"})");

    EXPECT_FALSE(account.PerformLogin());

    EXPECT_EQ(failureReasons(), Reasons{7});
    EXPECT_TRUE(host.logContains("login returned no session"));
    EXPECT_EQ(sessionKey(), "NEWKEY");
    EXPECT_EQ(stored(keys::kAuthToken), "T3");
}

// The uid is a JSON number, 2^53+1. A double would round it to 9007199254740992, so the exact
// digits show that its text is kept. The reply has no api_server, so the server set beforehand
// stays.
TEST_F(LoginTest, NumericUidAndMissingServerKeepTheirTextAndThePreviousServer) {
    setSession("", "", "https://old.quorvel.example/");
    store(keys::kPassword, "pw");
    http.on("api/auth/login")
        .reply(200, R"({"session_key":"K","session_secret_key":"S","uid":9007199254740993})");

    EXPECT_TRUE(account.PerformLogin());

    HostLockGuard guard(account.sessionLock);
    EXPECT_EQ(account.ownUid, "9007199254740993");
    EXPECT_EQ(account.apiServer, "https://old.quorvel.example/");
}

// An http server address is logged and ignored, yet the login still succeeds with the new session
// key.
TEST_F(LoginTest, AServerInClearIsRefusedAndThePreviousOneKept) {
    setSession("", "", "https://old.quorvel.example/");
    store(keys::kPassword, "pw");
    http.on("api/auth/login")
        .reply(200, R"({"session_key":"K","session_secret_key":"S","uid":"9",)"
                    R"("api_server":"http://apis.quorvel.example/"})");

    EXPECT_TRUE(account.PerformLogin());

    EXPECT_TRUE(
        host.logContains("api server refused, not an https address: http://apis.quorvel.example/"));
    HostLockGuard guard(account.sessionLock);
    EXPECT_EQ(account.sessionKey, "K");
    EXPECT_EQ(account.apiServer, "https://old.quorvel.example/");
}

// The catalogue entry contains %d; only %S is replaced by the address, so %d must survive
// literally. No answer is queued, so the box gets the default answer No and no page opens.
TEST_F(LoginTest, TranslatedPromptIsFilledWithoutPrintf) {
    // A catalogue entry with a printf directive must not be interpreted.
    runtime::loadTranslationCatalogue(
        {{L"Quorvel asks to confirm this login (captcha or a code) on its web page.\n\nOpen "
          L"the page in the browser now? Go online again once it is confirmed.\n\n%S",
          L"Best\u00e4tigen (100%d): %S"}});
    account.AskVerification("https://quorvel.example/v");
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(host.messageBoxes()[0].text, L"Best\u00e4tigen (100%d): https://quorvel.example/v");
    EXPECT_TRUE(host.openedAddresses().empty());  // the default answer is No
}

}  // namespace
