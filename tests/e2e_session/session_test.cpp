// A user's sessions, end to end: password, token, a revoked token.
#include <gtest/gtest.h>

#include "tests/e2e_session/session_fixture.h"

namespace {

class SessionTest : public SessionFixture {
  protected:
    std::string annUid;

    void SetUp() override {
        startHost();
        annUid = sim().state().addUser({"", {"ann@example.org"}, "pw-ann", "Ann", "Lee", "web"});
        const std::string bob = sim().state().addUser({"", {"bob"}, "pw-bob", "Bob", "", "web"});
        sim().state().addFriendship(annUid, bob);
        writeSetting(0, kModule, "Login", L"ann@example.org");
        writeSetting(0, kModule, "Password", "pw-ann");
    }
    std::size_t requests(const char* path) { return sim().requests().count(path); }
};

TEST_F(SessionTest, PasswordThenTokenThenPasswordAgainOnceTheTokenIsRevoked) {
    // First login: by password; the service's token is kept for next time.
    ASSERT_TRUE(goOnline());
    EXPECT_EQ(requests("api/auth/login"), 1u);
    EXPECT_EQ(requests("api/auth/loginByToken"), 0u);
    const std::string first_token = storedToken();
    EXPECT_FALSE(first_token.empty());
    EXPECT_EQ(requests("api/friends/get"), 1u);
    // Session requests went to the API server named at login, signed.
    const auto friends = sim().requests().withPath("api/friends/get");
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].host, "apis.quorvel.example");
    EXPECT_TRUE(friends[0].fault.empty());
    goOffline();

    // Second login: by the stored token, no password sent.
    ASSERT_TRUE(goOnline());
    EXPECT_EQ(requests("api/auth/loginByToken"), 1u);
    EXPECT_EQ(requests("api/auth/login"), 1u);
    goOffline();

    // The token is revoked: the password login takes over in the same attempt.
    sim().state().revokeTokens(annUid);
    ASSERT_TRUE(goOnline());
    EXPECT_EQ(requests("api/auth/loginByToken"), 2u);
    EXPECT_EQ(requests("api/auth/login"), 2u);
    const std::string new_token = storedToken();
    EXPECT_FALSE(new_token.empty());
    EXPECT_NE(new_token, first_token);
    goOffline();
}

TEST_F(SessionTest, WrongPasswordIsRefusedAndTheAccountStaysOffline) {
    writeSetting(0, kModule, "Password", "not-the-password");
    EXPECT_FALSE(goOnline());
    ASSERT_TRUE(runtime::waitForAccountThreads(account()));
    EXPECT_EQ(account().currentStatus, kStatusOffline);
    EXPECT_TRUE(storedToken().empty());
}

}  // namespace
