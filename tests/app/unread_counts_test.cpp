// Unread counts: events from others that no history page has shown yet,
// kept as the history's read flag so that they hold after a restart.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/core_events.h"
#include "app/core/sent_messages.h"
#include "app/core/unread_counts.h"
#include "app/terminal/console.h"
#include "app/terminal/live_events.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "line_collector.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "one";
constexpr const char* kOtherModule = "two";

MEVENT receive(MCONTACT contact, const std::string& serverId, uint32_t flags = 0,
               const std::string& author = {}, uint32_t time = 1700000000) {
    ReceiveRequest request{contact,
                           std::string(kRecvMessageService),
                           {time, flags, "text " + serverId, serverId, author},
                           std::nullopt};
    return passToReceiveChain(0, request);
}

MEVENT receivePhoto(MCONTACT contact, const std::string& serverId) {
    FileRecord file;
    file.fileName = "photo.jpg";
    ReceiveRequest request{contact, std::string(kRecvFileService),
                           EventRecord{1700000000, 0, "", serverId, ""}, file};
    return passToReceiveChain(0, request);
}

class UnreadCounts : public ::testing::Test {
  protected:
    UnreadCounts() { writeSetting(room, kModule, "ChatRoom", uint8_t{1}); }

    runtime::testing::TestHost host;
    MCONTACT elliot = addContact(kModule, false);
    MCONTACT room = addContact(kModule, false);
    MCONTACT ana = addContact(kOtherModule, false);
};

TEST_F(UnreadCounts, OnlyWhatOthersWroteCounts) {
    // Each step adds one event; the counts are those after it.
    struct Step {
        const char* what;
        std::function<void()> add;
        std::size_t elliot, room, ana;
    };
    const Step steps[] = {
        {"a friend's message", [&] { receive(elliot, "m1"); }, 1, 0, 0},
        {"a friend's photo", [&] { receivePhoto(elliot, "p1"); }, 2, 0, 0},
        {"our own, from another device", [&] { receive(elliot, "m2", kEventFlagsOwn); }, 2, 0, 0},
        {"sent from here", [&] { runtime::addSentMessageEvent(elliot, 1700000001, "hi"); }, 2, 0,
         0},
        {"a notice of missing messages", [&] { receive(elliot, "gap", kEventFlagNotice); }, 2, 0,
         0},
        {"someone in a room", [&] { receive(room, "r1", 0, "u7"); }, 2, 1, 0},
        {"our own echo in a room", [&] { receive(room, "r2", kEventFlagsOwn, "u1"); }, 2, 1, 0},
        {"another account's contact", [&] { receive(ana, "a1"); }, 2, 1, 1},
        {"a duplicate the history refuses", [&] { receive(elliot, "m1"); }, 2, 1, 1},
    };
    for (const Step& step : steps) {
        step.add();
        EXPECT_EQ(app::unreadCount(elliot), step.elliot) << step.what;
        EXPECT_EQ(app::unreadCount(room), step.room) << step.what;
        EXPECT_EQ(app::unreadCount(ana), step.ana) << step.what;
    }
    EXPECT_EQ(app::unreadColumn(2), "  2 unread");
    EXPECT_EQ(app::unreadColumn(0), "");
}

TEST_F(UnreadCounts, ShowingMarksOnlyTheShownEventsRead) {
    for (const char* id : {"m1", "m2", "m3"})
        receive(elliot, id);
    receive(ana, "a1");
    std::vector<StoredEvent> events = runtime::listContactEvents(elliot);
    ASSERT_EQ(events.size(), 3u);

    app::markShownAsRead(std::span<const StoredEvent>(events).subspan(1));  // the newest two
    EXPECT_EQ(app::unreadCount(elliot), 1u);
    EXPECT_EQ(app::unreadCount(ana), 1u);
    app::markShownAsRead(events);  // shown again, with the older one
    EXPECT_EQ(app::unreadCount(elliot), 0u);
    for (const StoredEvent& event : runtime::listContactEvents(elliot))
        EXPECT_FALSE(app::isUnread(event)) << event.record.serverId;

    receive(elliot, "m4");  // a new one counts again
    EXPECT_EQ(app::unreadCount(elliot), 1u);
}

TEST_F(UnreadCounts, ALinePrintedLiveLeavesTheMessageUnread) {
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    writeSetting(elliot, kModule, "FirstName", std::wstring_view(L"Elliot"));
    {
        app::CoreEvents faces;
        app::SentMessages sent(faces);  // tells of each stored message
        app::LiveEvents live(console, faces);
        receive(elliot, "m1");
    }
    EXPECT_TRUE(out.contains("] Elliot: text m1"));
    EXPECT_EQ(app::unreadCount(elliot), 1u);
}

// "unread" and "next": the conversation whose unread message is oldest
// comes first, whatever came later or was read.
TEST_F(UnreadCounts, ConversationsComeOldestUnreadFirst) {
    const MEVENT readOne = receive(elliot, "e1", 0, {}, 1700000100);
    const MEVENT elliotUnread = receive(elliot, "e2", 0, {}, 1700000300);
    receive(elliot, "e3", 0, {}, 1700000400);
    const MEVENT roomUnread = receive(room, "r1", 0, "u7", 1700000200);
    receive(ana, "a1", kEventFlagsOwn, {}, 1700000050);  // one's own: never unread
    ASSERT_TRUE(runtime::markEventsRead({readOne}));

    const MCONTACT all[] = {elliot, room, ana};
    const std::vector<app::UnreadConversation> expected{
        {room, 1, 1700000200, roomUnread},
        {elliot, 2, 1700000300, elliotUnread},
    };
    EXPECT_EQ(app::unreadConversations(all), expected);
    const std::vector<StoredEvent> events = runtime::listContactEvents(elliot);
    EXPECT_EQ(app::firstUnread(events), 1u);

    runtime::markEventsRead({roomUnread});
    EXPECT_EQ(app::unreadConversations(all).size(), 1u);
    app::markShownAsRead(events);
    EXPECT_TRUE(app::unreadConversations(all).empty());
    EXPECT_EQ(app::firstUnread(runtime::listContactEvents(elliot)), events.size());
}

TEST(UnreadCountsOnDisk, ReadFlagsSurviveARestart) {
    runtime::testing::TempProfileFolder folder;
    MCONTACT elliot = 0;
    {
        runtime::testing::TestHost host(runtime::testing::WaitControl::Mode::Hold, folder.path());
        elliot = addContact(kModule, false);
        receive(elliot, "m1");
        receive(elliot, "m2");
        std::vector<StoredEvent> events = runtime::listContactEvents(elliot);
        app::markShownAsRead(std::span<const StoredEvent>(events).first(1));
    }
    runtime::testing::TestHost host(runtime::testing::WaitControl::Mode::Hold, folder.path());
    EXPECT_EQ(app::unreadCount(elliot), 1u);
    std::vector<StoredEvent> events = runtime::listContactEvents(elliot);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(app::isUnread(events[0]));
    EXPECT_TRUE(app::isUnread(events[1]));
}

}  // namespace
