// Reconnecting by itself, driven by the acknowledgements an account reports
// and a clock the test moves: when a retry comes, how the delay grows and
// starts again, and what stops it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "app/core/core_events.h"
#include "app/core/reconnect.h"
#include "app/terminal/event_lines.h"
#include "host/acks.h"
#include "line_collector.h"
#include "manual_scheduler.h"
#include "runtime/testing/test_host.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kModule = "Q1";

class ReconnectTest : public ::testing::Test {
  protected:
    // The account as the plug-in reports it.
    void status(int from, int to) {
        reportAck(kModule, 0, AckType::Status, AckResult::Success, from, int64_t{to});
    }
    void loginFails(LoginFailure reason) {
        reportAck(kModule, 0, AckType::Login, AckResult::Failed, 0,
                  int64_t{static_cast<int>(reason)});
    }
    void userSets(int to) {
        reconnect.requestStatus(kModule, to, [&] { ++changes; });
    }
    // The user goes online and the login succeeds.
    void online() {
        userSets(kStatusOnline);
        status(kStatusOffline, kStatusConnecting);
        status(kStatusConnecting, kStatusOnline);
    }
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (const std::string& line : out.lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    runtime::testing::TestHost host;
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    ManualScheduler clock;
    int retries = 0;
    int changes = 0;
    bool accountStarts = true;  // a retry reports "connecting", as a real account does
    app::CoreEvents faces;
    app::EventLines lines{console, faces};
    app::Reconnector reconnect{faces, clock, app::BackoffPolicy{},
                               [this](const std::string& module) {
                                   EXPECT_EQ(module, kModule);
                                   ++retries;
                                   if (accountStarts)
                                       status(kStatusOffline, kStatusConnecting);
                               },
                               [] { return 0.5; }};  // the middle of each jitter band
};

TEST_F(ReconnectTest, ADropIsRetriedAfterTheDelayItAnnounces) {
    online();
    status(kStatusOnline, kStatusOffline);  // the service stopped answering
    EXPECT_TRUE(out.contains("[Q1] reconnecting in 5 s"));
    clock.advance(milliseconds(4999));
    EXPECT_EQ(retries, 0);
    clock.advance(milliseconds(1));
    EXPECT_EQ(retries, 1);
    clock.advance(seconds(600));
    EXPECT_EQ(retries, 1) << "one retry per drop";
}

TEST_F(ReconnectTest, ARetryTheAccountIgnoredIsTriedAgain) {
    online();
    status(kStatusOnline, kStatusOffline);
    accountStarts = false;  // its last session is still ending
    clock.advance(seconds(5));
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(out.contains("[Q1] reconnecting in 10 s"));
    clock.advance(seconds(10));
    EXPECT_EQ(retries, 2);
}

TEST_F(ReconnectTest, FailedRetriesWaitLongerUpToTheCapAndALoginStartsAgain) {
    online();
    status(kStatusOnline, kStatusOffline);
    for (int i = 0; i < 9; ++i) {  // the network stays down at every login
        clock.advance(seconds(300));
        loginFails(LoginFailure::NoConnection);
        status(kStatusConnecting, kStatusOffline);
    }
    const std::vector<milliseconds> expected{seconds(5),   seconds(10),  seconds(20),  seconds(40),
                                             seconds(80),  seconds(160), seconds(300), seconds(300),
                                             seconds(300), seconds(300)};
    EXPECT_EQ(clock.delays(), expected);
    EXPECT_EQ(retries, 9);
    EXPECT_EQ(count("[Q1] reconnecting in 5 min"), 4u);

    // The session could not be renewed once it was back: from 5 s again.
    clock.advance(seconds(300));
    status(kStatusConnecting, kStatusOnline);
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(clock.delays().back(), seconds(5));
}

TEST_F(ReconnectTest, ARefusedLoginIsNotRetried) {
    struct Case {
        LoginFailure reason;
        bool retried;
    };
    const Case cases[] = {
        {LoginFailure::Refused, false},
        {LoginFailure::NoCredentials, false},
        {LoginFailure::NoConnection, true},
        {LoginFailure::NoSession, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        online();
        status(kStatusOnline, kStatusOffline);
        clock.advance(seconds(5));
        loginFails(c.reason);
        const std::size_t before = clock.delays().size();
        const std::size_t notes = count("[Q1] not reconnecting: the login was refused");
        status(kStatusConnecting, kStatusOffline);
        EXPECT_EQ(clock.delays().size(), before + (c.retried ? 1 : 0));
        EXPECT_EQ(count("[Q1] not reconnecting: the login was refused"),
                  notes + (c.retried ? 0 : 1));
        userSets(kStatusOffline);  // the next case starts afresh
        clock.advance(seconds(600));
    }
}

TEST_F(ReconnectTest, TheUsersOwnFirstLoginRefusedSaysNothingMore) {
    userSets(kStatusOnline);
    status(kStatusOffline, kStatusConnecting);
    loginFails(LoginFailure::Refused);
    status(kStatusConnecting, kStatusOffline);
    EXPECT_EQ(clock.waiting(), 0u);
    EXPECT_TRUE(out.lines().empty());
}

TEST_F(ReconnectTest, TheNetworkDownAtTheUsersLoginIsRetried) {
    userSets(kStatusOnline);
    status(kStatusOffline, kStatusConnecting);
    loginFails(LoginFailure::NoConnection);
    status(kStatusConnecting, kStatusOffline);
    clock.advance(seconds(5));
    EXPECT_EQ(retries, 1);
}

TEST_F(ReconnectTest, GoingOfflineByHandStopsIt) {
    // While online: the offline that follows is the user's, not a drop.
    online();
    userSets(kStatusOffline);
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(clock.waiting(), 0u);

    // While a retry waits: cancelled, and said so.
    online();
    status(kStatusOnline, kStatusOffline);
    ASSERT_EQ(clock.waiting(), 1u);
    userSets(kStatusOffline);
    EXPECT_TRUE(out.contains("[Q1] reconnecting cancelled"));
    clock.advance(seconds(600));
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(changes, 4) << "every request of the user was carried out";

    // Online by hand again: a later drop starts from the first delay.
    online();
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(clock.delays().back(), seconds(5));
}

TEST_F(ReconnectTest, OfflineByHandIsNoDropEvenWhenItsStatusComesLate) {
    online();
    userSets(kStatusOffline);
    // Online again before the account's thread reported the offline asked for.
    userSets(kStatusOnline);
    status(kStatusOffline, kStatusConnecting);
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(clock.waiting(), 0u);
    status(kStatusConnecting, kStatusOnline);
    status(kStatusOnline, kStatusOffline);  // this one is a drop
    EXPECT_EQ(clock.waiting(), 1u);
}

TEST_F(ReconnectTest, OnlineTypedWhileTheLastSessionEndsIsCarriedOutOnceItEnded) {
    online();
    userSets(kStatusOffline);
    userSets(kStatusOnline);                // ignored by the account: its session is still ending
    status(kStatusOnline, kStatusOffline);  // that session's end
    EXPECT_TRUE(out.contains("[Q1] the last session has ended; going online"));
    ASSERT_EQ(clock.waiting(), 1u);
    EXPECT_EQ(clock.delays().back(), milliseconds(0));
    clock.advance(milliseconds(0));
    EXPECT_EQ(retries, 1);

    // Offline again before that session ended: nothing to carry out.
    status(kStatusConnecting, kStatusOnline);
    userSets(kStatusOffline);
    userSets(kStatusOnline);
    userSets(kStatusOffline);
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(clock.waiting(), 0u);
    EXPECT_EQ(retries, 1);
}

TEST_F(ReconnectTest, NothingIsRetriedOnceStopped) {
    online();
    status(kStatusOnline, kStatusOffline);
    reconnect.stop();
    clock.advance(seconds(600));
    status(kStatusOnline, kStatusOffline);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(clock.delays().size(), 1u);
}

TEST_F(ReconnectTest, OtherAccountsAreTheirOwn) {
    online();
    reportAck("Q2", 0, AckType::Status, AckResult::Success, kStatusOnline, int64_t{kStatusOffline});
    EXPECT_EQ(clock.waiting(), 0u) << "Q2 was never set online by the user";
}

// What going online at the next start is decided on: online as the user
// asked for it, a drop waiting for its retry included, never an account they
// took offline or whose login was refused, whatever the status of the moment.
TEST_F(ReconnectTest, WantsOnlineIsWhatTheUserAskedForAndStillHolds) {
    struct Step {
        const char* what;
        std::function<void()> happen;
        bool wanted;
    };
    const Step steps[] = {
        {"never asked", [] {}, false},
        {"asked, still connecting", [&] { userSets(kStatusOnline); }, true},
        {"online", [&] { status(kStatusConnecting, kStatusOnline); }, true},
        {"dropped, a retry waits", [&] { status(kStatusOnline, kStatusOffline); }, true},
        {"offline by hand", [&] { userSets(kStatusOffline); }, false},
        {"online again", [&] { online(); }, true},
        {"offline by hand, its status not come yet", [&] { userSets(kStatusOffline); }, false},
        {"a login refused",
         [&] {
             status(kStatusOnline, kStatusOffline);
             userSets(kStatusOnline);
             status(kStatusOffline, kStatusConnecting);
             loginFails(LoginFailure::Refused);
             status(kStatusConnecting, kStatusOffline);
         },
         false},
    };
    for (const Step& step : steps) {
        step.happen();
        EXPECT_EQ(reconnect.wantsOnline(kModule), step.wanted) << step.what;
    }
    EXPECT_FALSE(reconnect.wantsOnline("other"));
}

}  // namespace
