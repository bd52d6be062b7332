// Group-chat rooms: their contacts, members, state, the host's feed and
// text typed into a room.
#include <gtest/gtest.h>

#include <optional>

#include "host/chat.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/handlers.h"
#include "runtime/testing/test_host.h"

namespace {

// Every test gets acc1 registered as a chat provider, and has it released afterwards so rooms do
// not carry over. host is a member, so it is built before the constructor body and destroyed after
// the destructor body. The provider is therefore registered and released while host is alive.
class ChatRooms : public ::testing::Test {
  protected:
    ChatRooms() { registerChatProvider("acc1", L"Alice", kChatProviderFlags); }
    ~ChatRooms() override { runtime::chat::releaseProvider("acc1"); }

    runtime::testing::TestHost host;
};

TEST_F(ChatRooms, OpeningMakesAMarkedContactOnceAndLookupFindsTheRoom) {
    // Opening creates a contact on the list, owned by acc1, with the ChatRoom flag set to 1 and
    // the title stored as ChatRoomTitle.
    ChatRoom* room = openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->module, "acc1");
    EXPECT_EQ(room->id, L"c42");
    EXPECT_EQ(readChatRoom(room)->title, L"Friends");
    EXPECT_EQ(readSetting(room->contact, "acc1", "ChatRoomTitle", L""), L"Friends");
    ASSERT_NE(room->contact, 0u);
    EXPECT_EQ(contactModule(room->contact), "acc1");
    EXPECT_TRUE(isOnList(room->contact));
    EXPECT_EQ(readSetting(room->contact, "acc1", "ChatRoom", uint8_t{0}), 1);

    // Opening the same id again returns the same room rather than making a second contact. Lookup
    // needs both the id and the module to match.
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
    // Releasing and re-registering the provider stands in for a restart: the rooms are dropped,
    // but the stored contact and its settings remain.
    registerChatProvider("acc1", L"Alice", kChatProviderFlags);

    EXPECT_EQ(readSetting(contact, "acc1", "ChatRoomTitle", L""), L"Friends");  // named meanwhile
    // Reopening the id finds the existing contact instead of adding one, so settings written
    // earlier, such as LastMsgTime, are still there.
    ChatRoom* again = openChatRoom(kChatRoomKind, "acc1", L"c42", L"Friends", 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->contact, contact);
    EXPECT_EQ(readSetting(contact, "acc1", "LastMsgTime", ""), "1700000000000");
}

// An unknown module, a kind other than kChatRoomKind, or an empty id each return null.
TEST_F(ChatRooms, RefusedWithoutAProviderOrWithAnotherKind) {
    EXPECT_EQ(openChatRoom(kChatRoomKind, "nobody", L"c1", L"T", 0), nullptr);
    EXPECT_EQ(openChatRoom(2, "acc1", L"c1", L"T", 0), nullptr);
    EXPECT_EQ(openChatRoom(kChatRoomKind, "acc1", L"", L"T", 0), nullptr);
    // Returning 0 shows that none of the refused openings left a contact behind for acc1.
    EXPECT_EQ(nextContact("acc1"), 0u);
}

TEST_F(ChatRooms, MembersGroupsTitleAndStateAreKeptAndReported) {
    std::vector<runtime::chat::Notice> notices;
    auto observer =
        runtime::chat::observe([&](const runtime::chat::Notice& n) { notices.push_back(n); });
    ChatRoom* room = openChatRoom(kChatRoomKind, "acc1", L"c1", L"Old", 0);
    addRoomGroup(room, L"Participants");
    // A group added twice appears once in the snapshot's groups, yet each call still emits a
    // GroupAdded notice.
    addRoomGroup(room, L"Participants");
    renameChatRoom(room, L"New");
    postChatEvent({room, kChatEventJoin, L"Bob", L"u2", L"Participants", false});
    postChatEvent({room, kChatEventJoin, L"Me", L"u1", L"Participants", true});
    // Joins with the same uid replace the member in place: u2 first named Bob becomes Bobby, so
    // two members remain, with Bobby still first.
    postChatEvent({room, kChatEventJoin, L"Bobby", L"u2", L"Participants", false});
    controlChatRoom(room, kChatControlInitDone);
    chatRoomReady(room);
    controlChatRoom(room, kChatControlOnline);

    const auto state = readChatRoom(room);
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->members.size(), 2u);
    EXPECT_EQ(state->members[0].nick, L"Bobby");
    EXPECT_TRUE(state->members[1].isMe);
    EXPECT_TRUE(state->online);
    EXPECT_EQ(state->title, L"New");
    // Renaming also rewrites the stored ChatRoomTitle setting, not only the in-memory title.
    EXPECT_EQ(readSetting(room->contact, "acc1", "ChatRoomTitle", L""), L"New");
    const auto snapshot = runtime::chat::room("acc1", L"c1");
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->title, L"New");
    EXPECT_EQ(snapshot->members, state->members);
    EXPECT_EQ(snapshot->groups, std::vector<std::wstring>{L"Participants"});
    EXPECT_TRUE(snapshot->ready);
    EXPECT_EQ(snapshot->lastControl, kChatControlOnline);

    using Kind = runtime::chat::Notice::Kind;
    std::vector<Kind> kinds;
    for (const auto& n : notices)
        kinds.push_back(n.kind);
    // One notice per call, in call order, beginning with Opened from openChatRoom. Duplicate
    // groups and repeated joins each still produce their own notice.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Opened, Kind::GroupAdded, Kind::GroupAdded,
                                        Kind::Renamed, Kind::Event, Kind::Event, Kind::Event,
                                        Kind::Control, Kind::Ready, Kind::Control}));
}

// controlAllChatRooms reaches only acc1's rooms, and the last control sent wins. The acc2 room
// keeps the Online it got directly.
TEST_F(ChatRooms, ControlAllReachesEveryRoomOfTheModuleOnly) {
    registerChatProvider("acc2", L"Bob", kChatProviderFlags);
    openChatRoom(kChatRoomKind, "acc1", L"a", L"A", 0);
    openChatRoom(kChatRoomKind, "acc1", L"b", L"B", 0);
    openChatRoom(kChatRoomKind, "acc2", L"c", L"C", 0);
    controlAllChatRooms("acc1", kChatControlOffline);
    controlChatRoom(lookupChatRoom(L"c", "acc2"), kChatControlOnline);
    controlAllChatRooms("acc1", kChatControlOnline);
    controlAllChatRooms("acc1", kChatControlOffline);
    for (const auto& room : runtime::chat::rooms("acc1")) {
        EXPECT_EQ(room.lastControl, kChatControlOffline);
        EXPECT_FALSE(room.online);
    }
    EXPECT_TRUE(runtime::chat::room("acc2", L"c")->online);
    EXPECT_EQ(runtime::chat::room("acc2", L"c")->lastControl, kChatControlOnline);
    runtime::chat::releaseProvider("acc2");
    // Releasing a provider drops every room of its module.
    EXPECT_TRUE(runtime::chat::rooms("acc2").empty());
}

// A ChatRoom not made by openChatRoom is never found. Calls on it do nothing but log, and reading
// it gives no value.
TEST_F(ChatRooms, UnknownRoomPointersAreIgnored) {
    ChatRoom stranger;
    renameChatRoom(&stranger, L"x");
    postChatEvent({&stranger, kChatEventJoin, L"n", L"u", L"g", false});
    EXPECT_FALSE(readChatRoom(&stranger).has_value());
    EXPECT_TRUE(host.logContains("for an unknown room ignored"));
}

// typeIntoRoom raises kChatOutgoingEvent for every subscriber. A handler returning 0 leaves the
// event to others, and a nonzero return marks it handled.
TEST_F(ChatRooms, TypedTextReachesTheOwnerThroughTheOutgoingEvent) {
    registerChatProvider("acc2", L"Bob", kChatProviderFlags);
    ChatRoom* room = openChatRoom(kChatRoomKind, "acc1", L"c1", L"T", 0);
    struct Seen {
        int kind = 0;
        std::wstring text;
        const ChatRoom* room = nullptr;
        bool insideHostCall = false;
    };
    std::vector<Seen> seen;
    // Two accounts' handlers, as the plug-in's are: only the owner answers.
    auto handler = [&](const char* module) {
        // module points at a string literal, so the capture by value stays valid for the
        // subscription's whole life.
        return runtime::subscribeTypedHostEvent<ChatOutgoingEvent>(
            kChatOutgoingEvent, [&seen, module](ChatOutgoingEvent& event) {
                if (event.room->module != module)
                    return 0;
                seen.push_back({event.kind, event.text, event.room, runtime::insideHostCall()});
                return 1;
            });
    };
    auto other = handler("acc2");
    auto owner = handler("acc1");

    using runtime::chat::TypedText;
    // The text reaches only the owner's handler unchanged, quotes included, and the handler runs
    // inside a host call.
    EXPECT_EQ(runtime::chat::typeIntoRoom("acc1", L"c1", L"hi \"all\""), TypedText::Handled);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, kChatEventMessage);
    EXPECT_EQ(seen[0].text, L"hi \"all\"");
    EXPECT_EQ(seen[0].room, room);
    EXPECT_TRUE(seen[0].insideHostCall);

    // An unknown room id gives NoRoom; no handler sees anything.
    EXPECT_EQ(runtime::chat::typeIntoRoom("acc1", L"nope", L"x"), TypedText::NoRoom);
    owner.reset();
    // With only acc2's handler left, every handler returns 0, so the result is NotHandled and seen
    // does not grow.
    EXPECT_EQ(runtime::chat::typeIntoRoom("acc1", L"c1", L"x"), TypedText::NotHandled);
    EXPECT_EQ(seen.size(), 1u);
    runtime::chat::releaseProvider("acc2");
}

}  // namespace
