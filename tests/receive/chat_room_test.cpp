// Group conversations as chat rooms: what a new room gets and in which
// order, what later rounds and logins do, the notification defaults, the
// members' nicks, bad ids and topics, and text typed into a room.
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "host/json.h"
#include "host/utils.h"

#include "host/chat.h"
#include "receive_fixture.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/account_lifecycle.h"

namespace receive_test {
namespace {

using runtime::chat::Notice;

// The path of messages typed into a room, which TypedTextTest scripts and counts.
constexpr const char* kSend = "api/messagesV2/send";

// Turns every notice the chat registry sends during a test into one text line, so tests compare
// the exact sequence of calls the host received.
class ChatRoomTest : public AccountTest {
  protected:
    ChatRoomTest() {
        // Subscribing in the constructor also records notices caused by a derived fixture's
        // constructor, as in TypedTextTest.
        subscription_ = runtime::chat::observe([this](const Notice& n) { Record(n); });
    }

    // Participants are uids in the given order, and that order decides the order of joins and of
    // members.
    static ConversationEntry Chat(const std::string& id, const std::wstring& topic,
                                  std::vector<std::string> participants) {
        ConversationEntry entry;
        entry.id = id;
        entry.isChat = true;
        entry.topic = topic;
        entry.participants = std::move(participants);
        return entry;
    }

    // Written under nameCacheLock. A uid not in the cache joins under the uid itself.
    void CacheName(const std::string& uid, const std::wstring& name) {
        HostLockGuard guard(account.nameCacheLock);
        account.nameCache[uid] = name;
    }

    // What the host was told, one line a call, since the last TakeCalls().
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(calls_, {});
    }

    // Members as the registry holds them, in join order.
    std::vector<ChatMember> Members(ChatRoom* room) { return readChatRoom(room)->members; }

    // A Chat-module setting of a room contact, or 0 when absent.
    uint32_t ChatSetting(MCONTACT contact, const char* key) {
        return readSetting(contact, "Chat", key, uint32_t{0});
    }

  private:
    // Settings written before a call are read when the host hears of it, so
    // that the lines also show the order of settings and calls.
    void Record(const Notice& n) {
        // GroupAdded and Ready read settings at the moment of the call, which shows whether ConvId
        // and NotifyDefaults were already written by then.
        std::string line;
        switch (n.kind) {
            case Notice::Kind::Opened:
                line = "open " + wideToUtf8(n.text);
                break;
            case Notice::Kind::Renamed:
                line = "rename " + wideToUtf8(n.text);
                break;
            case Notice::Kind::GroupAdded:
                line = "group " + wideToUtf8(n.text) +
                       " ConvId=" + readSetting(n.contact, n.module, "ConvId", "<none>");
                break;
            case Notice::Kind::Event:
                // The join line gives the user id, nick and group, plus " me" for the account's
                // own member.
                line = "join " + wideToUtf8(n.event.userId) + " " + wideToUtf8(n.event.nick) + " " +
                       wideToUtf8(n.event.group) + (n.event.isMe ? " me" : "");
                break;
            case Notice::Kind::Ready:
                line =
                    "ready NotifyDefaults=" +
                    std::to_string(readSetting(n.contact, n.module, "NotifyDefaults", uint8_t{0}));
                break;
            case Notice::Kind::Control:
                line = "control " + std::to_string(n.command);
                break;
        }
        // The line is built outside the lock; only the append is guarded.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(line);
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    // Declared last, so the subscription ends first, before the lines and the mutex it writes to.
    runtime::Subscription subscription_;
};

using Calls = std::vector<std::string>;

// A new room follows this order. It opens with the topic and adds the Participants group with
// ConvId already stored. Members join in participant order, the own uid as "Me". Then come ready,
// with NotifyDefaults already 1, control 3 and control 9.
TEST_F(ChatRoomTest, NewRoomIsSetUpInOrderAndAnnouncedOncePerLogin) {
    CacheName("5", L"Five Lee");
    const ConversationEntry entry = Chat("g1", L"Hike", {kOwnUid, "5"});

    ChatRoom* room = account.SyncChatRoom(entry);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->id, L"g1");
    EXPECT_EQ(TakeCalls(), (Calls{"open Hike", "group Participants ConvId=g1",
                                  "join 1 Me Participants me", "join 5 Five Lee Participants",
                                  "ready NotifyDefaults=1", "control 3", "control 9"}));
    EXPECT_EQ(readSetting(room->contact, module(), "ConvId", ""), "g1");
    // FilterEnabled and the four masks set to 0x1040 are the defaults written for a fresh room.
    EXPECT_EQ(readSetting(room->contact, "Chat", "FilterEnabled", uint8_t{0}), 1);
    for (const char* key : {"TrayIconMask", "TrayIconFlags", "PopupMask", "PopupFlags"})
        EXPECT_EQ(ChatSetting(room->contact, key), 0x1040u) << key;

    // The next round of the same login: nothing to tell the host.
    EXPECT_EQ(account.SyncChatRoom(entry), room);
    EXPECT_EQ(TakeCalls(), Calls{});

    // The worker empties announcedChats at every login: online again, once.
    account.announcedChats.clear();
    EXPECT_EQ(account.SyncChatRoom(entry), room);
    EXPECT_EQ(TakeCalls(), Calls{"control 9"});
}

// An empty topic gives the title "Group chat". Only a changed topic renames, compared
// case-sensitively, so the repeated "Hike" is silent.
TEST_F(ChatRoomTest, TopicChangesRenameAndAnEmptyTopicIsGroupChat) {
    ChatRoom* room = account.SyncChatRoom(Chat("g1", L"", {kOwnUid}));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(readChatRoom(room)->title, L"Group chat");
    TakeCalls();

    account.SyncChatRoom(Chat("g1", L"Hike", {kOwnUid}));
    account.SyncChatRoom(Chat("g1", L"Hike", {kOwnUid}));
    account.SyncChatRoom(Chat("g1", L"hike", {kOwnUid}));  // case counts
    EXPECT_EQ(TakeCalls(), (Calls{"rename Hike", "rename hike"}));
}

// Participant 7 joined under its uid, and caching its name later does not rename it. Only the new
// participant 8 joins, with its cached name.
TEST_F(ChatRoomTest, NewParticipantsJoinInLaterRoundsAndNicksStayAsJoined) {
    ChatRoom* room = account.SyncChatRoom(Chat("g1", L"T", {kOwnUid, "7"}));
    ASSERT_NE(room, nullptr);
    TakeCalls();

    // 7's name becomes known later; 8 joins the conversation.
    CacheName("7", L"Seven");
    CacheName("8", L"Eight");
    account.SyncChatRoom(Chat("g1", L"T", {kOwnUid, "7", "8"}));
    EXPECT_EQ(TakeCalls(), Calls{"join 8 Eight Participants"});
    const std::vector<ChatMember> members = Members(room);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].userId, L"7");
    EXPECT_EQ(members[1].nick, L"7");
}

// For a room contact from an earlier run, NotifyDefaults decides whether defaults are applied. If
// it is set, nothing is touched: the mask stays 1 and FilterEnabled and PopupFlags stay 0. If it
// is absent, 0x1040 is added to the existing mask (1 becomes 0x1041), the other defaults are
// written and NotifyDefaults becomes 1.
TEST_F(ChatRoomTest, NotificationDefaultsAreWrittenOnceAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::optional<uint8_t> notifyDefaults;
        uint32_t trayIconMaskBefore;
        uint32_t trayIconMaskAfter;
    };
    const Case cases[] = {
        {"defaults applied before: settings kept", uint8_t{1}, 1, 1},
        {"no defaults yet: bits added", std::nullopt, 1, 0x1041},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A room contact from an earlier run of the host: its room is opened
        // again on it, with what its settings hold.
        const std::string id = "c";
        // A new module per case, acc11 then acc12, keeps the contacts and rooms of the two cases
        // apart; the account is destroyed at the end of each case.
        const std::string moduleName = "acc" + std::to_string(10 + ++n);
        auto& other = host.createAccount<CQuorvelProto>(pluginObject, moduleName, L"Other");
        SetOwnUid(other, kOwnUid);
        const MCONTACT contact = addContact(moduleName, false);
        writeSetting(contact, moduleName, "ChatRoom", uint8_t{1});
        // The room is found again on this contact through ChatRoomId matching the conversation id.
        writeSetting(contact, moduleName, "ChatRoomId", "c");
        if (c.notifyDefaults)
            writeSetting(contact, moduleName, "NotifyDefaults", *c.notifyDefaults);
        writeSetting(contact, "Chat", "TrayIconMask", c.trayIconMaskBefore);

        ChatRoom* room = other.SyncChatRoom(Chat(id, L"T", {kOwnUid}));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->contact, contact);
        EXPECT_EQ(ChatSetting(contact, "TrayIconMask"), c.trayIconMaskAfter);
        EXPECT_EQ(readSetting(contact, moduleName, "NotifyDefaults", uint8_t{0}), 1);
        EXPECT_EQ(readSetting(contact, "Chat", "FilterEnabled", uint8_t{0}),
                  c.notifyDefaults ? 0 : 1);
        EXPECT_EQ(ChatSetting(contact, "PopupFlags"), c.notifyDefaults ? 0u : 0x1040u);
        // Opened anew in this run, so completed and announced as a new room.
        EXPECT_EQ(TakeCalls(),
                  (Calls{"open T", "group Participants ConvId=c", "join 1 Me Participants me",
                         "ready NotifyDefaults=1", "control 3", "control 9"}));
        host.destroyAccount(moduleName);
    }
}

// A participant with no cached name is given its uid as nick and is not marked as the account's
// own; the own uid is not among the participants here.
TEST_F(ChatRoomTest, AParticipantWithoutANameJoinsUnderItsUserId) {
    ChatRoom* room = account.SyncChatRoom(Chat("g1", L"T", {"42"}));
    ASSERT_NE(room, nullptr);
    const std::vector<ChatMember> members = Members(room);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].nick, L"42");
    EXPECT_FALSE(members[0].isMe);
}

// Ids with quotes, control characters, a zero byte, multi-byte UTF-8 or a different case each give
// a distinct room. Each room is found by the wide form of its id and keeps ConvId byte for byte.
// Empty participants are skipped and repeated ones join once, in first-seen order.
TEST_F(ChatRoomTest, AwkwardIdsAndTopicsMakeCorrectRooms) {
    struct Case {
        const char* name;
        std::string id;
        std::wstring topic;
        std::vector<std::string> participants;
        std::wstring title;
        std::vector<std::wstring> members;
    };
    const Case cases[] = {
        {"quotes and backslashes",
         R"(a"b\c\\")",
         L"say \"hi\" \\o/",
         {kOwnUid, "5"},
         L"say \"hi\" \\o/",
         {L"1", L"5"}},
        {"control characters", "x\x01y\tz\n", L"t\x01\t\n", {kOwnUid}, L"t\x01\t\n", {L"1"}},
        {"a zero byte", std::string("n\0ul", 4), L"z", {kOwnUid}, L"z", {L"1"}},
        {"Unicode",
         "\xE2\x98\x95 caf\xC3\xA9 \xF0\x9F\x98\x80",
         L"\u2615 caf\u00e9 \U0001F600",
         {kOwnUid},
         L"\u2615 caf\u00e9 \U0001F600",
         {L"1"}},
        {"no topic, repeated and empty participants",
         "g",
         L"",
         {"5", "", "5", kOwnUid, "5"},
         L"Group chat",
         {L"5", L"1"}},
        {"an id that differs only in case is another room",
         "G",
         L"",
         {kOwnUid},
         L"Group chat",
         {L"1"}},
    };
    // Each case must get a contact no earlier case had; that is what proves "g" and "G" are
    // different rooms.
    std::vector<MCONTACT> contacts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRoom* room = account.SyncChatRoom(Chat(c.id, c.topic, c.participants));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(readSetting(room->contact, module(), "ConvId", ""), c.id);
        EXPECT_EQ(lookupChatRoom(utf8ToWide(c.id), module()), room);
        const auto state = readChatRoom(room);
        EXPECT_EQ(state->title, c.title);
        std::vector<std::wstring> ids;
        for (const ChatMember& m : state->members)
            ids.push_back(m.userId);
        EXPECT_EQ(ids, c.members);
        EXPECT_EQ(std::count(contacts.begin(), contacts.end(), room->contact), 0);
        contacts.push_back(room->contact);
        // One join line per member, so repeated or empty participant ids cause no extra joins.
        const Calls calls = TakeCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.starts_with("join "); }),
                  static_cast<std::ptrdiff_t>(c.members.size()))
            << "one join a member";
        // Unchanged in the next round.
        EXPECT_EQ(account.SyncChatRoom(Chat(c.id, c.topic, c.participants)), room);
        EXPECT_EQ(TakeCalls(), Calls{});
    }
}

// While the module is no chat provider, no room, no contact and no history request are made. Once
// it is registered, the next poll creates the room and stores the message from user 5.
TEST_F(ChatRoomTest, WithoutARoomFromTheHostTheConversationWaitsForTheNextRound) {
    // The host refuses rooms while the account is no chat provider.
    runtime::chat::releaseProvider(module());
    // One CHAT conversation with one new message and participants 1 and 5.
    const std::string list =
        R"({"conversation":[{"id":"g1","type":"CHAT","topic":"T","last_msg_time_ms":300,)"
        R"("new_msgs_count":1,"participant":[{"id":"1"},{"id":"5"}]}]})";
    http.on("api/messagesV2/getList").reply(200, list);
    http.on("api/users/getInfo").reply(200, "[]");
    http.on("api/batch/execute").reply(200, BatchReply({{"m1", "5", 300, "hello"}}));
    account.PollConversations();
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_TRUE(runtime::listContacts(module()).empty());
    EXPECT_TRUE(http.requestsTo("api/batch/execute").empty());

    registerChatProvider(module(), L"Alice", kChatProviderFlags);
    account.PollConversations();
    ChatRoom* room = lookupChatRoom(L"g1", module());
    ASSERT_NE(room, nullptr);
    const std::vector<StoredEvent> events = Events(room->contact);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.text, "hello");
    EXPECT_EQ(events[0].record.userId, "5");
}

// The JSON reply escapes the id. The parsed id must serve unchanged as the room id, the ConvId
// setting and the cnv_id in the batch request.
TEST_F(ChatRoomTest, AnAwkwardIdTravelsIntactThroughTheRound) {
    const std::string id = "q\"b\\\x01\xE2\x98\x95";
    const std::string escapedId = R"(q\"b\\\u0001)"
                                  "\xE2\x98\x95";
    http.on("api/messagesV2/getList")
        .reply(200, R"({"conversation":[{"id":")" + escapedId +
                        R"(","type":"CHAT","last_msg_time_ms":300,"new_msgs_count":1,)"
                        R"("participant":[{"id":"1"},{"id":"5"}]}]})");
    http.on("api/users/getInfo").reply(200, "[]");
    http.on("api/batch/execute").reply(200, BatchReply({{"m1", "5", 300, "hello"}}));
    account.PollConversations();

    ChatRoom* room = lookupChatRoom(utf8ToWide(id), module());
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(readSetting(room->contact, module(), "ConvId", ""), id);
    EXPECT_EQ(Events(room->contact).size(), 1u);
    const auto batches = http.requestsTo("api/batch/execute");
    ASSERT_EQ(batches.size(), 1u);
    // The batch carries its methods as JSON text. Parsing it back shows the id was escaped
    // properly rather than pasted in raw.
    const JsonNode methods = JsonNode::parse(batches[0].params().at("methods"));
    ASSERT_TRUE(methods.isValid());
    EXPECT_EQ(methods.children().at(0)["params"]["cnv_id"].asText(), id);
}

// The account is online, a send reply is scripted, and the room id contains a quote, so a typed
// text leads to a send thread carrying that id.
class TypedTextTest : public ChatRoomTest {
  protected:
    TypedTextTest() {
        account.isOnline = true;
        http.on(kSend).reply(200, R"({"message_id":"m1"})");
        room = account.SyncChatRoom(Chat("g\"1", L"T", {kOwnUid, "5"}));
    }
    // Fires the host's outgoing chat event and waits for the send it caused.
    int Type(ChatOutgoingEvent event) {
        const int answer = host.hostCall([&] { return fireHostEvent(kChatOutgoingEvent, event); });
        // Waits only for this account's threads.
        EXPECT_TRUE(runtime::waitForAccountThreads(account));
        return answer;
    }
    // Set by the constructor; the tests assert it is not null.
    ChatRoom* room = nullptr;
};

TEST_F(TypedTextTest, OnlyTextForThisAccountsRoomIsSent) {
    ASSERT_NE(room, nullptr);
    auto& other = host.createAccount<CQuorvelProto>(pluginObject, "acc2", L"Bob");
    SetOwnUid(other, "2");
    other.isOnline = true;
    ChatRoom* otherRoom = other.SyncChatRoom(Chat("g2", L"T", {"2"}));
    ASSERT_NE(otherRoom, nullptr);
    // A room no account here registered, under a module name no account uses.
    ChatRoom stranger{"nobody", L"g9", 77};

    struct Case {
        const char* name;
        ChatOutgoingEvent event;
        int answer;
        const char* sent;  // nullptr: nothing sent by this account
    };
    // Without a room, or for a room no account here owns, the answer is 0. For this account's room
    // the answer is 1 whatever the event or text. Only a message event is sent, and only if text
    // is left after blanks and control characters are removed; it goes as UTF-8 with the room's
    // raw id as cnv_id.
    const Case cases[] = {
        {"no room", {kChatEventMessage, L"hi", nullptr}, 0, nullptr},
        {"another plug-in's room", {kChatEventMessage, L"hi", &stranger}, 0, nullptr},
        {"another kind of event", {2, L"hi", room}, 1, nullptr},
        {"empty text", {kChatEventMessage, L"", room}, 1, nullptr},
        {"blank after the clean-up", {kChatEventMessage, L" \t\r\n\x01 ", room}, 1, nullptr},
        {"typed text, cleaned",
         {kChatEventMessage, L"  caf\u00e9 \"ok\"\x01  ", room},
         1,
         "caf\xC3\xA9 \"ok\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case counts only its own sends.
        http.clearRequests();
        EXPECT_EQ(Type(c.event), c.answer);
        const auto sends = http.requestsTo(kSend);
        if (c.sent == nullptr) {
            EXPECT_TRUE(sends.empty());
            continue;
        }
        ASSERT_EQ(sends.size(), 1u);
        // Sent over this account's own netConnection.
        EXPECT_EQ(sends[0].user, account.netConnection);
        EXPECT_EQ(sends[0].params().at("cnv_id"), "g\"1");
        EXPECT_EQ(sends[0].params().at("text"), c.sent);
    }

    // The other account's room: this account answers 0 and sends nothing;
    // the event goes on to its owner, which sends.
    http.clearRequests();
    // Called directly, this account answers 0 for a room it does not own. Through the host, the
    // event reaches the other account, which answers 1 and sends over its own connection.
    ChatOutgoingEvent forOther{kChatEventMessage, L"yo", otherRoom};
    EXPECT_EQ(account.OnChatOutgoingEvent(forOther), 0);
    EXPECT_TRUE(http.requestsTo(kSend).empty());
    EXPECT_EQ(Type({kChatEventMessage, L"yo", otherRoom}), 1);
    // Type waited only for this account; the other account's send thread is awaited here.
    EXPECT_TRUE(runtime::waitForAccountThreads(other));
    const auto sends = http.requestsTo(kSend);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].user, other.netConnection);
    EXPECT_EQ(sends[0].params().at("cnv_id"), "g2");
    EXPECT_TRUE(host.acks().empty());  // rooms get no acknowledgement
}

}  // namespace
}  // namespace receive_test
