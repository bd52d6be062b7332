// Status control and the worker loop.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "host/chat.h"
#include "host/contacts.h"
#include "runtime/acks/host_call.h"
#include "runtime/chat/chat_registry.h"
#include "tests/plugin/status_fixture.h"

namespace {

using runtime::testing::kDeadlockGuard;

// Adds nothing to StatusFixture; it only names these tests apart from BusyWorkerTest.
class StatusTest : public StatusFixture {};

// Every value but offline, zero and negatives included, sets desiredStatus to online. Without
// stored credentials each attempt gives exactly one login failure with value 4, and currentStatus
// stays offline.
TEST_F(StatusTest, EveryStatusButOfflineIsARequestToBeOnline) {
    for (const int status : {kStatusOnline, 40073, 1, 0, -5, 10000}) {
        SCOPED_TRACE(status);
        host.clearAcks();
        // ChangeStatus returns 0 even when the login is refused.
        EXPECT_EQ(change(status), 0);
        EXPECT_EQ(account.desiredStatus, kStatusOnline);
        // No credentials stored: refused, nothing else changes.
        EXPECT_EQ(loginFailures(), std::vector<int64_t>{4});
        EXPECT_EQ(account.currentStatus, kStatusOffline);
    }
    // Going offline while already offline updates desiredStatus but reports nothing.
    host.clearAcks();
    EXPECT_EQ(change(kStatusOffline), 0);
    EXPECT_EQ(account.desiredStatus, kStatusOffline);
    EXPECT_TRUE(host.acks().empty());  // offline while offline: nothing to report
}

// Each case leaves out the login, or both the password and the token. Each gives login failure 4,
// no status acknowledgement and no thread, and no case reaches the network.
TEST_F(StatusTest, MissingCredentialsGiveReasonFourAndNoThread) {
    struct Case {
        const wchar_t* login;
        const char* password;
        const char* token;
    };
    for (const Case c : {Case{L"", "pw", "T"}, Case{L"ann", "", ""}, Case{L"", "", ""}}) {
        host.clearAcks();
        credentials(c.login, c.password, c.token);
        change(kStatusOnline);
        EXPECT_EQ(loginFailures(), std::vector<int64_t>{4});
        EXPECT_TRUE(statusAcks().empty());
        EXPECT_EQ(account.currentStatus, kStatusOffline);
        EXPECT_EQ(runtime::runningAccountThreads(account), 0u);
    }
    EXPECT_TRUE(http.requests().empty());
}

// A login with a token but no password is enough. The worker logs in by token only, loads friends
// once and polls once, and then waits on a wait the test host holds.
TEST_F(StatusTest, LoginAndTokenAloneStartTheWorker) {
    credentials(L"ann", "", "T1");
    change(40073);  // any "online" status

    ASSERT_TRUE(host.waits().awaitHeld(1));
    // Pairs are (old, new): offline to connecting when the worker starts, then connecting to
    // online after the login.
    EXPECT_EQ(statusAcks(), (StatusPairs{{kStatusOffline, kStatusConnecting},
                                         {kStatusConnecting, kStatusOnline}}));
    EXPECT_EQ(account.currentStatus, kStatusOnline);
    EXPECT_EQ(http.requestsTo("api/auth/login").size(), 0u);
    EXPECT_EQ(http.requestsTo("api/auth/loginByToken").size(), 1u);
    // Friends once, then the first poll round, then the wait.
    EXPECT_EQ(http.requestsTo("api/friends/get").size(), 1u);
    EXPECT_EQ(http.requestsTo("api/messagesV2/getList").size(), 1u);
}

// When the token login is answered with an error, the account reports login failure 1 and goes
// from connecting to offline. Both statuses end offline, and there is no friends request and no
// "session finished" log, since the normal end sequence is skipped.
TEST_F(StatusTest, FailedLoginTakesTheAccountOfflineWithoutTheEndSequence) {
    credentials(L"ann", "", "T1");
    http.on("api/auth/loginByToken").reply(200, R"({"error_code":5,"error_msg":"no"})");

    change(kStatusOnline);
    awaitThreadsEnded();

    EXPECT_EQ(loginFailures(), std::vector<int64_t>{1});
    EXPECT_EQ(statusAcks(), (StatusPairs{{kStatusOffline, kStatusConnecting},
                                         {kStatusConnecting, kStatusOffline}}));
    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(account.desiredStatus, kStatusOffline);
    EXPECT_FALSE(host.logContains("session finished"));
    EXPECT_TRUE(http.requestsTo("api/friends/get").empty());

    // And the account can try again.
    http.on("api/auth/loginByToken").reply(200, kSession);
    credentials(L"ann", "", "T1");
    change(kStatusOnline);
    EXPECT_TRUE(host.waits().awaitHeld(1));
    EXPECT_TRUE(account.isOnline);
}

// An online friend and an open chat room make the end sequence visible. The friend's status is
// reset to offline, the room gets kChatControlOffline, and "session finished" is logged once.
TEST_F(StatusTest, GoingOfflineRunsTheEndSequence) {
    const MCONTACT friend_contact = addContact(kModule, false);
    writeSetting(friend_contact, kModule, keys::kStatus, uint16_t{kStatusOnline});
    openChatRoom(kChatRoomKind, kModule, L"room1", L"Room", 0);
    goOnline();

    // change returns while the worker may still run; the next line waits for it to end.
    change(kStatusOffline);
    awaitThreadsEnded();

    EXPECT_FALSE(account.isOnline);
    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(account.desiredStatus, kStatusOffline);
    EXPECT_EQ(statusAcks().back(), (std::pair<int64_t, int64_t>{kStatusOnline, kStatusOffline}));
    EXPECT_EQ(readSetting(friend_contact, kModule, keys::kStatus, uint16_t{0}), kStatusOffline);
    const auto room = runtime::chat::room(kModule, L"room1");
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->lastControl, kChatControlOffline);
    EXPECT_EQ(host.logCount("session finished"), 1u);
    // The stop cut the wait short: no further poll round.
    EXPECT_EQ(http.requestsTo("api/messagesV2/getList").size(), 1u);
}

// The worker is kept inside its first poll round while the host asks for
// changes; openGate() lets the round end (without a reply).
class BusyWorkerTest : public StatusFixture {
  protected:
    // The getList rule replaces the fixture's reply. The first request fulfils reached_, and the
    // exchange keeps set_value to a single call, since a second would throw. Every request then
    // blocks on the gate and returns no reply. SetUp waits, bounded by kDeadlockGuard, until the
    // worker sits inside that first poll.
    void SetUp() override {
        StatusFixture::SetUp();
        http.on("api/messagesV2/getList")
            .respond([this](const runtime::testing::RecordedRequest&) -> std::optional<HttpReply> {
                if (!reachedOnce_.exchange(true)) {
                    reached_.set_value();
                }
                gate_.wait();
                return std::nullopt;
            });
        credentials(L"ann", "", "T1");
        change(kStatusOnline);
        ASSERT_EQ(reached_.get_future().wait_for(kDeadlockGuard), std::future_status::ready);
        ASSERT_TRUE(account.isOnline);
    }
    // Opens the gate even when a test fails early, so the worker is not left blocked in the
    // transport.
    void TearDown() override { openGate(); }
    // opened_ keeps open_ from being set twice, which would throw; a test and TearDown may both
    // call this.
    void openGate() {
        if (!opened_) {
            opened_ = true;
            open_.set_value();
        }
    }

  private:
    std::atomic<bool> reachedOnce_{false};
    std::promise<void> reached_;
    std::promise<void> open_;
    // open_ must be declared above gate_, whose initialiser takes its future. The future is shared
    // so that every blocked request can wait on it.
    std::shared_future<void> gate_ = open_.get_future().share();
    bool opened_ = false;
};

// Two offline requests while the worker is stuck in its poll still give only one online-to-offline
// acknowledgement and one "session finished" once the gate opens.
TEST_F(BusyWorkerTest, GoingOfflineTwiceRunsOneEndSequence) {
    change(kStatusOffline);
    change(kStatusOffline);
    openGate();
    awaitThreadsEnded();

    EXPECT_EQ(statusAcks(), (StatusPairs{{kStatusOffline, kStatusConnecting},
                                         {kStatusConnecting, kStatusOnline},
                                         {kStatusOnline, kStatusOffline}}));
    EXPECT_EQ(host.logCount("session finished"), 1u);
}

// An online request made after the offline one, while the worker has not ended, is dropped. There
// is one token login, no second connecting acknowledgement, and the status ends offline.
TEST_F(BusyWorkerTest, GoingOnlineWhileStoppingIsIgnored) {
    change(kStatusOffline);
    change(kStatusOnline);
    openGate();
    awaitThreadsEnded();

    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(http.requestsTo("api/auth/loginByToken").size(), 1u);
    EXPECT_EQ(statusAcks(), (StatusPairs{{kStatusOffline, kStatusConnecting},
                                         {kStatusConnecting, kStatusOnline},
                                         {kStatusOnline, kStatusOffline}}));
}

TEST_F(StatusTest, GoingOnlineWhileTheWorkerFinishesStartsNoSecondWorker) {
    // The worker has already left its loop and reported offline, but has not
    // ended yet: a request to go online then must not start a second worker.
    goOnline();
    std::promise<void> reached;
    std::promise<void> proceed;
    auto proceeded = proceed.get_future().share();
    bool armed = true;
    // The subscriber runs on the thread that reports the offline status. It signals reached and
    // then blocks until proceed is set, freezing the worker just after that report.
    auto subscription = runtime::subscribeAcks([&](const Ack& ack) {
        if (armed && ack.type == AckType::Status &&
            std::get<int64_t>(ack.param) == kStatusOffline) {
            armed = false;
            reached.set_value();
            // Bounded: a faulty account would deliver an acknowledgement to
            // this (serialised) subscriber from the test thread meanwhile.
            proceeded.wait_for(std::chrono::seconds(5));
        }
    });
    // The test thread waits for the report, asks to go online while the worker is frozen, and only
    // then releases it.
    change(kStatusOffline);
    reached.get_future().wait();
    change(kStatusOnline);
    proceed.set_value();
    awaitThreadsEnded();

    EXPECT_EQ(http.requestsTo("api/auth/loginByToken").size(), 1u);
    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(statusAcks().back(), (std::pair<int64_t, int64_t>{kStatusOnline, kStatusOffline}));
}

// The timeout of each wait is the poll-interval setting times 1000 ms, at least 5000 ms. With no
// setting it is 15000 ms. 5000000 would give 5e9 ms, which exceeds 32 bits and so is clamped to
// 4294967294. The setting is read before every wait.
TEST_F(StatusTest, WaitIsTheLargerOfPollIntervalAndFiveSecondsReadBeforeEveryWait) {
    struct Case {
        std::optional<int32_t> setting;  // nullopt: absent
        uint32_t waitMs;
    };
    const Case cases[] = {
        {0, 5000},
        {3, 5000},
        {5, 5000},
        {-10, 5000},
        {6, 6000},
        {60, 60000},
        {std::nullopt, 15000},
        {INT32_MIN, 5000},
        {5000000, 4294967294u},  // saturates instead of wrapping to a short wait
    };
    auto store = [&](const Case& c) {
        if (c.setting) {
            account.optPollInterval.write(*c.setting);
        } else {
            deleteSetting(0, kModule, keys::kPollInterval);
        }
    };
    // Stored before going online, so the very first wait already uses case 0.
    store(cases[0]);
    goOnline();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // timeouts() lists each wait's timeout in order, so index i is the (i+1)-th wait.
        ASSERT_TRUE(host.waits().awaitHeld(1));
        ASSERT_EQ(host.waits().timeouts().size(), i + 1);
        EXPECT_EQ(host.waits().timeouts()[i], cases[i].waitMs);
        // The next value is written while wait i is held and then released; the following wait
        // must reflect it.
        if (i + 1 < std::size(cases)) {
            store(cases[i + 1]);  // takes effect at the next wait
            ASSERT_TRUE(host.waits().releaseOne());
            ASSERT_TRUE(host.waits().awaitWaits(i + 2));
        }
    }
}

// Friends are loaded at login and again before rounds 21, 41 and so on. After 20 poll rounds there
// is still a single friends request, and round 21 is preceded by the second one.
TEST_F(StatusTest, FriendsAreReloadedBeforeEveryTwentiethRound) {
    goOnline();  // the first wait is held
    auto count = [&](const char* path) { return http.requestsTo(path).size(); };
    for (const std::size_t block : {1u, 2u}) {
        SCOPED_TRACE(block);
        // The count of waits at the start of a block: 1 for block 1, which is the wait goOnline
        // left held, and 21 for block 2.
        const std::size_t waits_before = 20 * (block - 1) + 1;
        // This wait and the next 18 end at once; the 20th of the block holds.
        host.waits().fastForwardNext(18);
        ASSERT_TRUE(host.waits().releaseOne());
        // Block 1 traced: wait 1 is released, waits 2 to 19 pass at once and wait 20 is held. That
        // makes 20 getList requests and still 1 friends request.
        ASSERT_TRUE(host.waits().awaitWaits(waits_before + 19));
        ASSERT_TRUE(host.waits().awaitHeld(1));
        EXPECT_EQ(count("api/friends/get"), block);
        EXPECT_EQ(count("api/messagesV2/getList"), 20 * block);

        // Releasing wait 20 starts round 21, which loads friends first. The last two requests are
        // therefore friends then getList, and the friends count rises to 2; block 2 repeats this
        // at 3.
        ASSERT_TRUE(host.waits().releaseOne());
        ASSERT_TRUE(host.waits().awaitWaits(waits_before + 20));
        ASSERT_TRUE(host.waits().awaitHeld(1));
        EXPECT_EQ(count("api/friends/get"), block + 1);
        const auto requests = http.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2].path(), "api/friends/get");
        EXPECT_EQ(requests.back().path(), "api/messagesV2/getList");
    }
}

// Setting wakeEvent ends the held wait early: a second wait appears, and before it a second poll
// round.
TEST_F(StatusTest, WakeEventEndsTheWaitAndAPollRoundFollows) {
    goOnline();
    account.wakeEvent.set();
    ASSERT_TRUE(host.waits().awaitWaits(2));
    ASSERT_TRUE(host.waits().awaitHeld(1));
    EXPECT_EQ(http.requestsTo("api/messagesV2/getList").size(), 2u);
}

// SetContactsOffline works with no worker running. RequestStop ends a running worker through the
// end sequence, so "session finished" is logged once.
TEST_F(StatusTest, RequestStopAndSetContactsOffline) {
    const MCONTACT friend_contact = addContact(kModule, false);
    writeSetting(friend_contact, kModule, keys::kStatus, uint16_t{kStatusOnline});
    account.SetContactsOffline();
    EXPECT_EQ(readSetting(friend_contact, kModule, keys::kStatus, uint16_t{0}), kStatusOffline);

    goOnline();
    account.RequestStop();
    awaitThreadsEnded();
    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(host.logCount("session finished"), 1u);
}

}  // namespace
