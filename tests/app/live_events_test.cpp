// What the messenger shows while it runs: incoming messages, status changes
// and contacts whose state changed (told by the core's account watch). (The outcome of a sent
// message: sent_messages_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <sstream>
#include <thread>

#include "app/core/account_watch.h"
#include "app/core/core_events.h"
#include "app/core/sent_messages.h"
#include "app/core/session_log.h"
#include "app/core/unread_counts.h"
#include "app/terminal/live_events.h"
#include "app/terminal/message_alerts.h"
#include "host/acks.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "line_collector.h"
#include "manual_scheduler.h"
#include "runtime/log/log.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "live";

class LiveEventsTest : public ::testing::Test {
  protected:
    LiveEventsTest() {
        runtime::addAccountConfig({kModule, "Test", L"Live"});
        writeSetting(contact, kModule, "FirstName", std::wstring_view(L"Elliot"));
        watch = std::make_unique<app::AccountWatch>(events);
        live = std::make_unique<app::LiveEvents>(console, events);
    }
    ~LiveEventsTest() override {
        live.reset();
        watch.reset();
    }

    runtime::testing::TestHost host;
    MCONTACT contact = addContact(kModule, false);
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    app::CoreEvents events;
    app::SentMessages sent{events};            // tells of each stored message
    std::unique_ptr<app::AccountWatch> watch;  // tells of accounts and contacts
    std::unique_ptr<app::LiveEvents> live;
};

TEST_F(LiveEventsTest, IncomingMessagesStatusAndLoginFailuresAreShown) {
    ReceiveRequest incoming{contact,
                            std::string(kRecvMessageService),
                            {1700000000, 0, "see you at eight", "srv-1", ""},
                            std::nullopt};
    passToReceiveChain(0, incoming);
    EXPECT_TRUE(out.contains("] Elliot: see you at eight"));
    // Two accounts' lines look different: each starts with its account.
    EXPECT_TRUE(out.lines().back().starts_with("[live] ["));
    // The host's notice about the conversation is not a line of Elliot's.
    incoming.event = {1700000001, kEventFlagNotice, "2 earlier messages missing", "gap-1", ""};
    passToReceiveChain(0, incoming);
    EXPECT_TRUE(out.lines().back().starts_with("[live] ["));
    EXPECT_TRUE(out.contains("] notice about Elliot - 2 earlier messages missing"));
    EXPECT_FALSE(out.contains("Elliot: 2 earlier"));

    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusOffline,
              int64_t{kStatusConnecting});
    reportAck(kModule, 0, AckType::Login, AckResult::Failed, 0,
              int64_t{static_cast<int>(LoginFailure::NoConnection)});
    EXPECT_TRUE(out.contains("[live] status: connecting"));
    EXPECT_TRUE(out.contains("[live] login failed: no connection to the service"));
    reportAck(kModule, 0, AckType::Login, AckResult::Failed, 0,
              int64_t{static_cast<int>(LoginFailure::NoCredentials)});
    EXPECT_TRUE(
        out.contains("[live] login failed: no credentials: enter the login and password "
                     "with: account edit live"));
}

// Each line is there as soon as the change is stored, once; a write that
// changes nothing prints nothing.
TEST_F(LiveEventsTest, ContactChangesArePrintedOnceAsSoonAsStored) {
    const std::string elliot = " (#" + std::to_string(contact) + ")";
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    EXPECT_TRUE(out.contains("[live] contact Elliot" + elliot + " is now online"));
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    writeSetting(contact, kModule, "Nick", std::wstring_view(L"Ell"));
    EXPECT_TRUE(out.contains("[live] contact #" + std::to_string(contact) + " is now called Ell"));

    // Added before its settings: its line waits for its name.
    const MCONTACT ana = addContact(kModule, false);
    const std::string anaHandle = " (#" + std::to_string(ana) + ")";
    writeSetting(ana, kModule, "UID", "u-ana");
    writeSetting(ana, kModule, "FirstName", std::wstring_view(L"Ana"));
    EXPECT_TRUE(out.contains("[live] contact Ana" + anaHandle + " added, offline"));
    runtime::deleteContact(ana);
    EXPECT_TRUE(out.contains("[live] contact Ana" + anaHandle + " removed"));

    live.reset();  // no more lines
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOffline});
    std::size_t contactLines = 0;
    for (const std::string& line : out.lines())
        contactLines += line.find("[live] contact ") != std::string::npos;
    EXPECT_EQ(contactLines, 4u);
}

// Contacts of an account that comes (or goes) are compared on request.
TEST_F(LiveEventsTest, AnAccountAddedLaterShowsItsContacts) {
    const MCONTACT other = addContact("later", false);
    writeSetting(other, "later", "Nick", std::wstring_view(L"Lu"));
    EXPECT_FALSE(out.contains("contact Lu"));
    runtime::addAccountConfig({"later", "Test", L"Later"});
    watch->refreshContacts();
    EXPECT_TRUE(out.contains("[later] contact Lu (#" + std::to_string(other) + ") added, offline"));
    writeSetting(other, "later", "Status", uint16_t{kStatusOnline});
    EXPECT_TRUE(out.contains("[later] contact Lu (#" + std::to_string(other) + ") is now online"));
}

// Removing an account is told by its own line, not one line per contact;
// one the profile kept is told nothing; and nothing noted of a removed
// account reaches one added again under its name.
TEST_F(LiveEventsTest, AnAccountRemovedTakesItsContactsWithoutALineEach) {
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    ASSERT_TRUE(
        out.contains("[live] contact Elliot (#" + std::to_string(contact) + ") is now online"));
    // "offline" typed while it was offline: no status change follows it.
    watch->accountLeaving(kModule);
    const std::size_t lines = out.lines().size();

    watch->accountRemovalBegins(kModule);  // the profile keeps it
    watch->accountRemovalEnds(kModule, false);
    watch->refreshContacts();
    watch->accountRemovalBegins(kModule);
    ASSERT_EQ(runtime::eraseAccount(kModule), "");
    watch->accountRemovalEnds(kModule, true);
    watch->refreshContacts();
    EXPECT_EQ(out.lines().size(), lines);

    runtime::addAccountConfig({kModule, "Test", L"Live again"});
    watch->refreshContacts();
    reportAck(kModule, 0, AckType::Login, AckResult::Failed, 0,
              int64_t{static_cast<int>(LoginFailure::NoCredentials)});
    EXPECT_TRUE(out.contains("[live] login failed: no credentials"));
}

// Lines of today show the time alone, older ones the date too, by the clock
// the events are shown with.
TEST_F(LiveEventsTest, TodaysMessagesShowTheTimeOlderOnesTheDate) {
    constexpr uint32_t kWritten = 1700000000;
    uint32_t now = kWritten;
    live = std::make_unique<app::LiveEvents>(console, events, [&now] { return now; });
    auto local = [](const char* format) {
        const std::time_t t = kWritten;
        std::tm parts{};
        localtime_r(&t, &parts);
        char text[32];
        std::strftime(text, sizeof text, format, &parts);
        return std::string(text);
    };
    ReceiveRequest incoming{
        contact, std::string(kRecvMessageService), {kWritten, 0, "today", "t-1", ""}, std::nullopt};
    passToReceiveChain(0, incoming);
    EXPECT_TRUE(out.contains("[" + local("%H:%M") + "] Elliot: today"));
    now = kWritten + 3 * 24 * 3600;
    incoming.event = {kWritten, 0, "days ago", "t-2", ""};
    passToReceiveChain(0, incoming);
    EXPECT_TRUE(out.contains("[" + local("%Y-%m-%d %H:%M") + "] Elliot: days ago"));
    live.reset();  // before `now` goes
}

class RecordingNotifier : public app::Notifier {
  public:
    void notify(const app::Notification& notification) override { got.push_back(notification); }
    std::vector<app::Notification> got;
};

// A message for a conversation not in focus is told (its text cleaned); in
// the focus it is read as it shows; one's own messages and notices are
// never told, nor anything once notifications are off.
TEST_F(LiveEventsTest, AMessageElsewhereIsToldOneInFocusIsRead) {
    RecordingNotifier notifier;
    app::MessageAlerts alerts;
    alerts.useNotifier(&notifier);
    alerts.setEnabled(true);
    live->alertThrough(&alerts);
    auto receive = [&](const std::string& text, const std::string& id, uint32_t flags = 0) {
        ReceiveRequest incoming{contact,
                                std::string(kRecvMessageService),
                                {1700000000, flags, text, id, ""},
                                std::nullopt};
        passToReceiveChain(0, incoming);
    };

    receive("look \x1b]0;owned\x07 here", "a-1");
    receive("from my phone", "a-2", kEventFlagsOwn);
    const MCONTACT room = addContact(kModule, false);
    writeSetting(room, kModule, "ChatRoom", uint8_t{1});
    writeSetting(room, kModule, "ChatRoomTitle", std::wstring_view(L"Hike"));
    ReceiveRequest echo{room,
                        std::string(kRecvMessageService),
                        {1700000000, kEventFlagsOwn, "my words in the room", "a-6", "me"},
                        std::nullopt};
    passToReceiveChain(0, echo);
    EXPECT_TRUE(out.contains("my words in the room")) << "a room's echo is shown";
    receive("3 earlier messages missing", "a-3", kEventFlagNotice);
    ASSERT_EQ(notifier.got.size(), 1u);
    EXPECT_EQ(notifier.got[0].title, "Elliot");
    EXPECT_EQ(notifier.got[0].body, "look \xEF\xBF\xBD]0;owned\xEF\xBF\xBD here");
    EXPECT_EQ(app::unreadCount(contact), 1u);

    alerts.setFocus(contact);
    receive("in focus", "a-4");
    EXPECT_EQ(notifier.got.size(), 1u);
    EXPECT_EQ(app::unreadCount(contact), 1u) << "the one in focus is read";

    alerts.setFocus(0);
    alerts.setEnabled(false);
    receive("while off", "a-5");
    EXPECT_EQ(notifier.got.size(), 1u);
    EXPECT_EQ(app::unreadCount(contact), 2u);
    live.reset();  // before the alerts go
}

// The friends list a login brings is one line, once every friend's name
// and state is in: when the first poll round's request is logged by the
// thread that logged the count. Later changes get their lines again.
TEST_F(LiveEventsTest, AFriendsListAfterALoginIsOneSummaryLine) {
    ManualScheduler scheduler;
    watch->deferThrough(&scheduler);
    const MCONTACT ana = addContact(kModule, false);
    const MCONTACT room = addContact(kModule, false);
    writeSetting(room, kModule, "ChatRoom", uint8_t{1});
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusConnecting,
              int64_t{kStatusOnline});
    runtime::log::write(kModule, "2 friends");
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    writeSetting(ana, kModule, "FirstName", std::wstring_view(L"Ana"));
    writeSetting(room, kModule, "ChatRoomTitle", std::wstring_view(L"Hike"));
    // Another thread's poll (another account's) does not end this list.
    std::thread([] {
        runtime::log::write("net",
                            "HTTP GET https://api.quorvel.example/api/messagesV2/getList "
                            "-> 200, 10 bytes");
    }).join();
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(out.contains("friends,"));
    runtime::log::write("net",
                        "HTTP GET https://api.quorvel.example/api/messagesV2/getList -> "
                        "200, 10 bytes");
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(out.contains("[live] 2 friends, 1 online"));
    for (const std::string& line : out.lines()) {
        EXPECT_EQ(line.find("is now online"), std::string::npos) << line;
        EXPECT_EQ(line.find("added"), std::string::npos) << line;
    }
    writeSetting(ana, kModule, "Status", uint16_t{kStatusOnline});
    EXPECT_TRUE(out.contains("[live] contact Ana (#" + std::to_string(ana) + ") is now online"));
    // A room announces itself as it goes online, not as a contact.
    const MCONTACT camp = addContact(kModule, false);
    writeSetting(camp, kModule, "ChatRoom", uint8_t{1});
    writeSetting(camp, kModule, "ChatRoomTitle", std::wstring_view(L"Camp"));
    EXPECT_FALSE(out.contains("Camp"));
}

TEST_F(LiveEventsTest, AFriendsListThatCannotBeLoadedEndsTheWaitToo) {
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusConnecting,
              int64_t{kStatusOnline});
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    runtime::log::write(kModule, "friends/get failed: -1 no connection");
    EXPECT_TRUE(out.contains("[live] 1 friend, 1 online"));
}

// Quitting during the login cuts the friends list short: no summary of a
// list that never came.
TEST_F(LiveEventsTest, AnAccountQuitDuringItsLoginGetsNoFriendsSummary) {
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusConnecting,
              int64_t{kStatusOnline});
    watch->accountLeaving(kModule);
    runtime::log::write(kModule, "friends/get failed: -1 no connection");
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusOnline,
              int64_t{kStatusOffline});
    EXPECT_TRUE(out.contains("[live] status: offline"));
    EXPECT_FALSE(out.contains("friend"));
}

// A session that ends by itself says why on its status line.
TEST_F(LiveEventsTest, ADroppedAccountSaysWhyOnItsStatusLine) {
    runtime::log::write("net", "HTTP GET https://api.quorvel.example/x -> no reply (timeout)");
    runtime::log::write(kModule, "the server does not answer, going offline");
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusOnline,
              int64_t{kStatusOffline});
    EXPECT_TRUE(out.contains("[live] status: offline (no answer from the service for "));
    // Told once: going offline later by hand says no more.
    reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusOnline,
              int64_t{kStatusOffline});
    EXPECT_EQ(out.lines().back(), "[live] status: offline");
}

// Friends going offline with their account are told by its status line.
TEST_F(LiveEventsTest, FriendsGoingOfflineWithTheAccountGetNoLineEach) {
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"the user's offline", [&] { watch->accountLeaving(kModule); }},
        {"a drop",
         [] { runtime::log::write(kModule, "the server does not answer, going offline"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
        const std::size_t before = out.lines().size();
        c.leave();
        writeSetting(contact, kModule, "Status", uint16_t{kStatusOffline});
        reportAck(kModule, 0, AckType::Status, AckResult::Success, kStatusOnline,
                  int64_t{kStatusOffline});
        const std::vector<std::string> lines = out.lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().starts_with("[live] status: offline"));
    }
    // Once offline, a friend's change has its line again.
    writeSetting(contact, kModule, "Status", uint16_t{kStatusOnline});
    EXPECT_TRUE(out.lines().back().ends_with("is now online"));
}

TEST(SessionLog, TheSilenceIsTimedFromTheFirstUnansweredRequest) {
    using namespace std::chrono;
    app::SessionLog log(nullptr);
    const system_clock::time_point t0{seconds(1700000000)};
    auto entry = [&](int at, std::string tag, std::string text) {
        log.onLogEntry({t0 + seconds(at), std::move(tag), std::move(text)});
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> outcomes;  // second, request outcome
        int dropAt;
        std::string reason;
    };
    const Case cases[] = {
        {"silent throughout",
         {{0, "no reply (timeout)"}, {20, "no reply (timeout)"}},
         45,
         "no answer from the service for 45 s"},
        {"an answer in between restarts the count",
         {{0, "no reply (timeout)"}, {10, "200, 5 bytes"}, {30, "no reply (refused)"}},
         90,
         "no answer from the service for 1 min"},
        {"replies that could not be read", {{0, "200, 5 bytes"}}, 40, "no answer from the service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry(-1, "net", "HTTP GET https://api.quorvel.example/x -> 200, 1 bytes");
        for (const auto& [at, outcome] : c.outcomes)
            entry(at, "net", "HTTP GET https://api.quorvel.example/x -> " + outcome);
        entry(c.dropAt, "Q1", "the server does not answer, going offline");
        EXPECT_EQ(log.takeDropReason("Q1"), c.reason);
        EXPECT_EQ(log.takeDropReason("Q1"), "");
    }
}

}  // namespace
