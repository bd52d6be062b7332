// Group-chat rooms: their contacts, members, state and the host's feed.
#include <gtest/gtest.h>

#include "host/chat.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/testing/test_host.h"

namespace {

class ChatRooms : public ::testing::Test {
  protected:
    ChatRooms() { registerChatProvider("acc1", L"Alice", kChatProviderFlags); }
    ~ChatRooms() override { runtime::chat::releaseProvider("acc1"); }

    runtime::testing::TestHost host;
};

TEST_F(ChatRooms, OpeningMakesAMarkedContactOnceAndLookupFindsTheRoom) {
    ChatRoom* room = openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->module, "acc1");
    EXPECT_EQ(room->id, L"c42");
    EXPECT_EQ(room->title, L"Friends");
    ASSERT_NE(room->contact, 0u);
    EXPECT_EQ(contactModule(room->contact), "acc1");
    EXPECT_TRUE(isOnList(room->contact));
    EXPECT_EQ(readSetting(room->contact, "acc1", "ChatRoom", uint8_t{0}), 1);

    EXPECT_EQ(openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0), room);
    EXPECT_EQ(lookupChatRoom(L"c42", "acc1"), room);
    EXPECT_EQ(lookupChatRoom(L"c42", "acc2"), nullptr);
    EXPECT_EQ(lookupChatRoom(L"other", "acc1"), nullptr);
}

TEST_F(ChatRooms, ARoomOpenedAgainAfterARestartKeepsItsContact) {
    const MCONTACT contact = openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0)->contact;
    writeSetting(contact, "acc1", "LastMsgTime", "1700000000000");
    // The process ends: rooms are gone, the store keeps the contact.
    runtime::chat::releaseProvider("acc1");
    registerChatProvider("acc1", L"Alice", kChatProviderFlags);

    ChatRoom* again = openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->contact, contact);
    EXPECT_EQ(readSetting(contact, "acc1", "LastMsgTime", ""), "1700000000000");
}

TEST_F(ChatRooms, RefusedWithoutAProviderOrWithAnotherKind) {
    EXPECT_EQ(openChatRoom(kChatRoomKind, "nobody", L"c1", L"T", 0), nullptr);
    EXPECT_EQ(openChatRoom(2, "acc1", L"c1", L"T", 0), nullptr);
    EXPECT_EQ(openChatRoom(kChatRoomKind, "acc1", L"", L"T", 0), nullptr);
    EXPECT_EQ(nextContact("acc1"), 0u);
}

TEST_F(ChatRooms, MembersGroupsTitleAndStateAreKeptAndReported) {
    std::vector<runtime::chat::Notice> notices;
    auto observer =
        runtime::chat::observe([&](const runtime::chat::Notice& n) { notices.push_back(n); });
    ChatRoom* room = openChatRoom(kChatRoomKind, "acc1", L"c1", L"Old", 0);
    addRoomGroup(room, L"Participants");
    addRoomGroup(room, L"Participants");
    renameChatRoom(room, L"New");
    postChatEvent({room, kChatEventJoin, L"Bob", L"u2", L"Participants", false});
    postChatEvent({room, kChatEventJoin, L"Me", L"u1", L"Participants", true});
    postChatEvent({room, kChatEventJoin, L"Bobby", L"u2", L"Participants", false});
    controlChatRoom(room, kChatControlInitDone);
    chatRoomReady(room);
    controlChatRoom(room, kChatControlOnline);

    ASSERT_EQ(room->members.size(), 2u);
    EXPECT_EQ(room->members[0].nick, L"Bobby");
    EXPECT_TRUE(room->members[1].isMe);
    const auto snapshot = runtime::chat::room("acc1", L"c1");
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->title, L"New");
    EXPECT_EQ(snapshot->groups, std::vector<std::wstring>{L"Participants"});
    EXPECT_TRUE(snapshot->ready);
    EXPECT_EQ(snapshot->lastControl, kChatControlOnline);

    using Kind = runtime::chat::Notice::Kind;
    std::vector<Kind> kinds;
    for (const auto& n : notices)
        kinds.push_back(n.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Opened, Kind::GroupAdded, Kind::GroupAdded,
                                        Kind::Renamed, Kind::Event, Kind::Event, Kind::Event,
                                        Kind::Control, Kind::Ready, Kind::Control}));
}

TEST_F(ChatRooms, ControlAllReachesEveryRoomOfTheModuleOnly) {
    registerChatProvider("acc2", L"Bob", kChatProviderFlags);
    openChatRoom(kChatRoomKind, "acc1", L"a", L"A", 0);
    openChatRoom(kChatRoomKind, "acc1", L"b", L"B", 0);
    openChatRoom(kChatRoomKind, "acc2", L"c", L"C", 0);
    controlAllChatRooms("acc1", kChatControlOffline);
    for (const auto& room : runtime::chat::rooms("acc1")) {
        EXPECT_EQ(room.lastControl, kChatControlOffline);
    }
    EXPECT_EQ(runtime::chat::room("acc2", L"c")->lastControl, 0);
    runtime::chat::releaseProvider("acc2");
    EXPECT_TRUE(runtime::chat::rooms("acc2").empty());
}

TEST_F(ChatRooms, UnknownRoomPointersAreIgnored) {
    ChatRoom stranger;
    renameChatRoom(&stranger, L"x");
    postChatEvent({&stranger, kChatEventJoin, L"n", L"u", L"g", false});
    EXPECT_TRUE(stranger.members.empty());
    EXPECT_TRUE(host.logContains("for an unknown room ignored"));
}

}  // namespace
