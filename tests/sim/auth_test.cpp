// What the service checks on every request: application key, signature,
// session, login token and verification.

#include <cctype>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fixture's client and server are used as they are.
class AuthTest : public SimFixture {};

std::string md5Of(const std::string& text) {
    // With no parameters, the signature is taken over the given text alone, so this gives a plain
    // digest of the text for building expected signatures by hand.
    return signParams({}, text);
}

// Session requests to api/friends/get with two parameters where one name is a
// prefix of the other ("a" and "a.b"), signed in different ways.
TEST_F(AuthTest, SignatureSortsWholeTextsAndLeavesOutUrl) {
    Session alice = client->login("alice@example.org", "alice-pw");
    Params base{{"a", "2"},
                {"a.b", "1"},
                {"application_key", client->appKey()},
                {"format", "json"},
                {"session_key", alice.key}};
    // The other three pairs sort after both "a" texts because "p" and "f" follow "=" and ".", so
    // they come last in the joined text.
    const std::string tail =
        "application_key=" + client->appKey() + "format=jsonsession_key=" + alice.key;
    // Whole texts sorted: "a.b=1" < "a=2" because '.' < '='.
    const std::string wholeTexts = "a.b=1a=2" + tail;
    const std::string nameOrder = "a=2a.b=1" + tail;
    // The expected signature is built by hand and then compared with signParams, so every case
    // below rests on a signature known to be right.
    const std::string rightSig = md5Of(wholeTexts + alice.secret);
    ASSERT_EQ(rightSig, signParams(base, alice.secret));

    // The parameters are copied into an ordered list and the sig field is added last.
    auto with = [](Params p, const std::string& sig) {
        Fields f(p.begin(), p.end());
        f.emplace_back("sig", sig);
        return f;
    };
    Params withUrl = base;
    withUrl["url"] = "https://elsewhere.example/";
    Params changed = base;
    changed["a"] = "3";
    // This is the same digest with its letters in upper case. The service refuses it with 104, so
    // the hex comparison is case-sensitive.
    std::string upperSig = rightSig;
    for (char& c : upperSig) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* what;
        Fields fields;
        bool post;
        int expectedCode;  // 0: the friends list
    };
    // An unsigned url field is accepted, while signing it is refused, so url is left out of what
    // is signed. A session request signed with the application secret is also refused.
    const Case cases[] = {
        {"whole texts sorted, GET", with(base, rightSig), false, 0},
        {"whole texts sorted, POST", with(base, rightSig), true, 0},
        {"texts joined in name order", with(base, md5Of(nameOrder + alice.secret)), false, 104},
        {"url sent but not signed", with(withUrl, rightSig), false, 0},
        {"url signed too",
         with(withUrl, md5Of(wholeTexts + "url=https://elsewhere.example/" + alice.secret)), false,
         104},
        {"upper-case digits", with(base, upperSig), false, 104},
        {"signed with the application secret", with(base, signParams(base, client->appSecret())),
         false, 104},
        {"no signature", Fields(base.begin(), base.end()), false, 104},
        {"value changed after signing", with(changed, rightSig), false, 104},
    };
    for (const auto& c : cases) {
        // Refusals still arrive with HTTP 200; the error code is read from the body.
        HttpResult result = client->send("api/friends/get", c.fields, c.post);
        EXPECT_EQ(result.status, 200) << c.what;
        EXPECT_EQ(errorCode(result), c.expectedCode) << c.what << ": " << result.body;
        if (c.expectedCode == 0) {
            // Alice's friends are expected as Bob then Carol, in that order.
            EXPECT_EQ(result.json(), nlohmann::json::array({kBobUid, kCarolUid})) << c.what;
        }
    }
}

// The login name is matched regardless of the case of its letters, the plain user name also works,
// any wrong or missing password is refused, and an unknown login gets the same 401 as a wrong
// password.
TEST_F(AuthTest, LoginRefusals) {
    struct Case {
        const char* what;
        Params params;
        int expectedCode;
    };
    const Case cases[] = {
        {"right password, login name in other case",
         {{"user_name", "ALICE@example.org"}, {"password", "alice-pw"}},
         0},
        {"user name as login", {{"user_name", "alice"}, {"password", "alice-pw"}}, 0},
        {"wrong password", {{"user_name", "alice@example.org"}, {"password", "nope"}}, 401},
        {"another user's password",
         {{"user_name", "alice@example.org"}, {"password", "bob-pw"}},
         401},
        {"unknown login", {{"user_name", "nobody@example.org"}, {"password", "x"}}, 401},
        {"no password", {{"user_name", "alice@example.org"}}, 100},
    };
    for (const auto& c : cases) {
        Params params = c.params;
        // Every case asks for a token and declares verification support, so only the credentials
        // differ between rows.
        params["gen_token"] = "true";
        params["verification_supported_v"] = "1";
        HttpResult result = client->callLogin("api/auth/login", params);
        EXPECT_EQ(errorCode(result), c.expectedCode) << c.what << ": " << result.body;
    }
    // A wrong application key is refused before anything else.
    Params params{{"user_name", "alice"}, {"password", "alice-pw"}};
    params["application_key"] = "WRONGKEY";
    params["format"] = "json";
    // The signature is made correctly with the application secret over the wrong key, so the 101
    // comes from the key itself and not from a bad signature.
    params["sig"] = signParams(params, client->appSecret());
    EXPECT_EQ(errorCode(client->send("api/auth/login", {params.begin(), params.end()}, true)), 101);
}

TEST_F(AuthTest, LoginReplyCarriesSessionApiServerAndToken) {
    auto reply = client
                     ->callLogin("api/auth/login", {{"user_name", "alice@example.org"},
                                                    {"password", "alice-pw"},
                                                    {"gen_token", "true"},
                                                    {"verification_supported_v", "1"}})
                     .json();
    // A successful login returns the uid, a fixed API server address, session key and secret, and
    // a token; an account that is not flagged gets no verification address.
    EXPECT_EQ(reply["uid"], kAliceUid);
    EXPECT_EQ(reply["api_server"], "https://apis.quorvel.example/");
    EXPECT_FALSE(reply["session_key"].get<std::string>().empty());
    EXPECT_FALSE(reply["session_secret_key"].get<std::string>().empty());
    EXPECT_FALSE(reply["auth_token"].get<std::string>().empty());
    EXPECT_FALSE(reply.contains("verification_url"));

    // Without gen_token, the reply carries no auth_token.
    auto noToken =
        client->callLogin("api/auth/login", {{"user_name", "alice"}, {"password", "alice-pw"}})
            .json();
    EXPECT_FALSE(noToken.contains("auth_token"));
}

TEST_F(AuthTest, SessionKeyMustBeLive) {
    Session alice = client->login("alice", "alice-pw");
    EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 0);
    // The fixed host serves session requests too.
    Params params{
        {"application_key", client->appKey()}, {"format", "json"}, {"session_key", alice.key}};
    // The request is signed by hand with the session secret to reach the same route without the
    // call helper.
    params["sig"] = signParams(params, alice.secret);
    EXPECT_EQ(errorCode(client->send("api/friends/get", {params.begin(), params.end()}, false)), 0);

    // An empty session key gives 103, while a key the service does not know gives 102.
    EXPECT_EQ(errorCode(client->call(Session{"", "", "x"}, "api/friends/get", {})), 103);
    EXPECT_EQ(errorCode(client->call(Session{"", "s-unknown", "x"}, "api/friends/get", {})), 102);

    Session bob = client->login("bob@example.org", "bob-pw");
    // Expiring Alice's sessions ends only hers. Her old key now gets 102, Bob's session keeps
    // working, and a fresh login works again.
    state().expireSessions(kAliceUid);
    EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 102);
    EXPECT_EQ(errorCode(client->call(bob, "api/friends/get", {})), 0);
    Session again = client->login("alice", "alice-pw");
    EXPECT_EQ(errorCode(client->call(again, "api/friends/get", {})), 0);
}

TEST_F(AuthTest, TokenWorksUntilRevoked) {
    auto first =
        client
            ->callLogin("api/auth/login",
                        {{"user_name", "alice"}, {"password", "alice-pw"}, {"gen_token", "true"}})
            .json();
    std::string token = first["auth_token"];
    // A token-based login gives a new session but no further token.
    auto byToken = client
                       ->callLogin("api/auth/loginByToken",
                                   {{"token", token}, {"verification_supported_v", "1"}})
                       .json();
    EXPECT_EQ(byToken["uid"], kAliceUid);
    EXPECT_FALSE(byToken["session_key"].get<std::string>().empty());
    EXPECT_FALSE(byToken.contains("auth_token"));

    // After revocation the old token is refused with 402, the same code as a made-up token.
    state().revokeTokens(kAliceUid);
    HttpResult refused = client->callLogin("api/auth/loginByToken", {{"token", token}});
    EXPECT_EQ(errorCode(refused), 402);
    EXPECT_EQ(errorCode(client->callLogin("api/auth/loginByToken", {{"token", "t-made-up"}})), 402);
}

// While the flag is set, a client that declares verification support gets only the verify address:
// no session and no token, by password or by token. A client without that support gets 403. A
// wrong password still gets 401, so the password is checked before the flag.
TEST_F(AuthTest, FlaggedAccountGetsOnlyAVerificationAddress) {
    Params login{{"user_name", "alice"}, {"password", "alice-pw"}, {"gen_token", "true"}};
    std::string token = client->callLogin("api/auth/login", login).json()["auth_token"];
    state().setVerificationRequired(kAliceUid, true);

    Params supported = login;
    supported["verification_supported_v"] = "1";
    auto reply = client->callLogin("api/auth/login", supported).json();
    ASSERT_TRUE(reply.contains("verification_url")) << reply;
    // rfind with position 0 only looks for a match starting at the beginning, so comparing the
    // result with 0 is a prefix test.
    EXPECT_EQ(
        reply["verification_url"].get<std::string>().rfind("https://quorvel.example/verify/", 0),
        0u);
    EXPECT_FALSE(reply.contains("session_key"));
    EXPECT_FALSE(reply.contains("auth_token"));
    EXPECT_TRUE(client
                    ->callLogin("api/auth/loginByToken",
                                {{"token", token}, {"verification_supported_v", "1"}})
                    .json()
                    .contains("verification_url"));
    EXPECT_EQ(errorCode(client->callLogin("api/auth/login", login)), 403);
    EXPECT_EQ(errorCode(client->callLogin("api/auth/login", {{"user_name", "alice"},
                                                             {"password", "wrong"},
                                                             {"verification_supported_v", "1"}})),
              401);

    state().setVerificationRequired(kAliceUid, false);
    EXPECT_TRUE(client->callLogin("api/auth/login", supported).json().contains("session_key"));
}

}  // namespace
}  // namespace sim_test
