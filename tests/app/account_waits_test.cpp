// What 'wait online' answers, from the acknowledgements and log lines of an
// account's login, and which accounts asked online never were (the exit
// status). The states are set before each wait, so no wait needs time.
#include <gtest/gtest.h>

#include "app/core/account_waits.h"
#include "host/acks.h"
#include "host/types.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "Q1";

class AccountWaitsTest : public ::testing::Test {
  protected:
    void status(int to) {
        reportAck(kModule, 0, AckType::Status, AckResult::Success, 0, int64_t{to});
        now = to;
    }
    std::optional<std::string> waitOnline(std::chrono::seconds limit = std::chrono::seconds(60)) {
        return waits.waitOnline(
            kModule, [this] { return now; }, [this] { return question; }, limit);
    }

    runtime::testing::TestHost host;
    app::AccountWaits waits;
    int now = kStatusOffline;
    bool question = false;
};

TEST_F(AccountWaitsTest, OnlineOnceTheFriendsAndTheirNamesAreLoaded) {
    waits.asked(kModule, true);
    status(kStatusConnecting);
    status(kStatusOnline);
    EXPECT_EQ(waitOnline(std::chrono::seconds(0)), std::nullopt) << "time up, but online";
    runtime::log::write(kModule, "12 friends");
    runtime::log::write("net",
                        "HTTP POST https://api.quorvel.example/api/messagesV2/getList -> 200");
    EXPECT_EQ(waitOnline(), std::nullopt);
    EXPECT_TRUE(waits.neverOnline().empty());
}

TEST_F(AccountWaitsTest, WhyAnAccountIsNotOnline) {
    EXPECT_EQ(waitOnline(), "it is offline (type 'online Q1' first)");

    status(kStatusConnecting);
    EXPECT_EQ(waitOnline(std::chrono::seconds(0)), "still connecting after 0 s");
    question = true;
    EXPECT_EQ(waitOnline(), "a question waits for its answer (the next line); wait again after it");
    question = false;

    waits.asked(kModule, true);
    reportAck(kModule, 0, AckType::Login, AckResult::Failed, 0,
              int64_t{static_cast<int>(LoginFailure::Refused)});
    status(kStatusOffline);
    const std::optional<std::string> refused = waitOnline();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("login failed: ")) << *refused;
    EXPECT_EQ(waits.neverOnline(), std::vector<std::string>{kModule});

    // Asked offline since: no longer owed.
    waits.asked(kModule, false);
    EXPECT_TRUE(waits.neverOnline().empty());

    // Asked online, offline, nothing refused: its reconnect is waited for.
    waits.asked(kModule, true);
    EXPECT_EQ(waitOnline(std::chrono::seconds(0)), "still offline after 0 s");
}

}  // namespace
