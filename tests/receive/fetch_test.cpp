// FetchMessages: which messages are delivered, how, and where the mark goes.
#include <algorithm>
#include <any>

#include "receive/fetch_request.h"
#include "receive_fixture.h"

namespace receive_test {
namespace {

constexpr const char* kBatch = "api/batch/execute";

// Each test starts with contact uid 5 as the peer.
class FetchTest : public AccountTest {
  protected:
    void SetUp() override { peer = MakeContact("5"); }

    ConversationEntry Entry(int64_t lastMsgTime, bool isChat = false) {
        ConversationEntry entry;
        entry.id = "conv-5";
        entry.isChat = isChat;
        entry.lastMsgTime = lastMsgTime;
        return entry;
    }

    // Server ids of the peer's stored events, in history order.
    std::vector<std::string> DeliveredIds() {
        std::vector<std::string> ids;
        for (const StoredEvent& e : Events(peer))
            ids.push_back(e.record.serverId);
        return ids;
    }

    MCONTACT peer = 0;
};

// since is an exclusive lower bound on message time, and a limit of -1 selects by time alone. mark
// is the stored text expected after the fetch.
struct SelectionCase {
    const char* name;
    int64_t since;
    int32_t limit;
    int64_t lastMsgTime;
    std::vector<Msg> messages;
    std::vector<std::string> delivered;
    const char* mark;
};

TEST_F(FetchTest, SinceAndLimitChooseTheDeliveredMessages) {
    // Without a limit, messages newer than since arrive. The mark becomes the larger of the newest
    // delivered time and the entry's time, which is why the second row gets 700 though the newest
    // message is at 600. With a limit, the fetch counts back that many author-5 messages at or
    // before the entry's time. Author-1 and SYSTEM messages do not count. Everything from that
    // point on is then delivered in time order. In row 3, a limit of 2 reaches m1 at 100, so m1 to
    // m4 all arrive.
    const std::vector<SelectionCase> cases = {
        {"since 500: only newer",
         500,
         -1,
         550,
         {{"a", "5", 400, "x"}, {"b", "5", 500, "y"}, {"c", "5", 600, "z"}},
         {"c"},
         "600"},
        {"mark at least the entry's time",
         500,
         -1,
         700,
         {{"a", "5", 400, "x"}, {"c", "5", 600, "z"}},
         {"c"},
         "700"},
        {"limit 2 reaches back to the second newest other",
         0,
         2,
         400,
         {{"m3", "5", 300, "x"},
          {"m1", "5", 100, "x"},
          {"m4", "1", 400, "x"},
          {"m2", "1", 200, "x"}},
         {"m1", "m2", "m3", "m4"},
         "400"},
        {"limit 1 starts at the newest other",
         0,
         1,
         400,
         {{"m1", "5", 100, "x"},
          {"m2", "1", 200, "x"},
          {"m3", "5", 300, "x"},
          {"m4", "1", 400, "x"}},
         {"m3", "m4"},
         "400"},
        {"limit above the number of others delivers all",
         0,
         3,
         200,
         {{"m1", "5", 100, "x"}, {"m2", "5", 200, "x"}},
         {"m1", "m2"},
         "200"},
        {"system messages neither count nor move the mark",
         0,
         2,
         300,
         {{"m1", "5", 100, "x"}, {"s", "5", 900, "joined", "[]", "SYSTEM"}, {"m2", "5", 300, "x"}},
         {"m1", "m2"},
         "300"},
        {"a message newer than the list does not use up the limit",
         0,
         1,
         200,
         {{"m1", "5", 100, "unread when listed"}, {"m2", "1", 200, "x"}, {"m3", "5", 300, "y"}},
         {"m1", "m2", "m3"},
         "300"},
        {"limit mode ignores the time filter", 0, 1, 0, {{"m0", "5", -20, "x"}}, {"m0"}, "0"},
        {"no time means time 0, not newer than since 0",
         0,
         -1,
         100,
         {{"m0", "5", 0, "x"}, {"m1", "5", 100, "y"}},
         {"m1"},
         "100"},
    };
    int round = 0;
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The history holds a server id once per module: each case gets its own ids.
        const std::string prefix = "c" + std::to_string(++round) + "-";
        // Prefixing with "c<round>-" keeps server ids unique across rows, because the history
        // holds each id only once.
        std::vector<Msg> messages = c.messages;
        for (Msg& m : messages)
            m.id = prefix + m.id;
        std::vector<std::string> expected;
        for (const std::string& id : c.delivered)
            expected.push_back(prefix + id);

        peer = MakeContact("5");
        http.on(kBatch).reply(200, BatchReply(messages));
        account.FetchMessages(peer, Entry(c.lastMsgTime), c.since, c.limit);
        EXPECT_EQ(DeliveredIds(), expected);
        EXPECT_EQ(Mark(peer), c.mark);
    }
}

TEST_F(FetchTest, MessagesOfEqualTimeAreBothDelivered) {
    http.on(kBatch).reply(200, BatchReply({{"a", "5", 100, "one"}, {"b", "5", 100, "two"}}));
    account.FetchMessages(peer, Entry(100), 50, -1);
    // Order between equal times is not asserted, so the ids are sorted before comparing.
    auto ids = DeliveredIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

TEST_F(FetchTest, TextEventOfAnotherUser) {
    // The escaped CR LF in the JSON becomes one newline and trailing spaces are cut. 1700000000999
    // ms becomes 1700000000 s. In a private conversation the event has no own flag and an empty
    // user id.
    http.on(kBatch).reply(200, BatchReply({{"m1", "5", 1700000000999, "hello\\r\\nworld  "}}));
    account.FetchMessages(peer, Entry(1700000000999), 1, -1);
    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kEventTypeMessage);
    EXPECT_EQ(events[0].record.text, "hello\nworld");
    EXPECT_EQ(events[0].record.timestamp, 1700000000u);
    EXPECT_EQ(events[0].record.flags & kEventFlagsOwn, 0u);
    EXPECT_EQ(events[0].record.userId, "");
}

TEST_F(FetchTest, PhotosComeFirstThenOneTextEventWithTheNotes) {
    const std::string attachments =
        R"([{"type":"PHOTO","id":"p1"},{"type":"STICKER","id":"s"},{"type":"PHOTO","id":"p2"}])";
    const std::string resources =
        R"([{"id":"p1","pic1024max":"https://cdn/p1.jpg"},{"id":"p2","pic640x480":"http://cdn/p2.jpg"}])";
    http.on(kBatch).reply(200, BatchReply({{"m1", "5", 5000, "look", attachments}}, resources));
    // Each photo with an address becomes a file event, in attachment order. The caption goes on
    // the first one only, and the second photo's http is raised to https. Last comes a text event,
    // reusing id m1 and holding just the remaining notes. All events get 5000 ms as 5 s.
    account.FetchMessages(peer, Entry(5000), 1, -1);

    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(events[0].type, kEventTypeFile);
    ASSERT_TRUE(events[0].file.has_value());
    EXPECT_EQ(events[0].record.serverId, "m1");
    EXPECT_EQ(events[0].file->fileName, "photo_p1.jpg");
    EXPECT_EQ(events[0].file->description, "look");
    EXPECT_EQ(events[0].file->address, "https://cdn/p1.jpg");
    EXPECT_FALSE(events[0].file->privateData.has_value());

    ASSERT_EQ(events[1].type, kEventTypeFile);
    ASSERT_TRUE(events[1].file.has_value());
    EXPECT_EQ(events[1].record.serverId, "m1_1");
    EXPECT_EQ(events[1].file->fileName, "photo_p2.jpg");
    EXPECT_EQ(events[1].file->description, "");
    EXPECT_EQ(events[1].file->address, "https://cdn/p2.jpg");

    EXPECT_EQ(events[2].type, kEventTypeMessage);
    EXPECT_EQ(events[2].record.serverId, "m1");
    EXPECT_EQ(events[2].record.text, "[STICKER]");
    for (const StoredEvent& e : events)
        EXPECT_EQ(e.record.timestamp, 5u);
}

TEST_F(FetchTest, NotesFollowTheTextAfterALineBreak) {
    const std::string attachments = R"([{"type":"STICKER"},{"type":"AUDIO"}])";
    http.on(kBatch).reply(200, BatchReply({{"m1", "5", 5000, "hi", attachments}}));
    // With no photo to carry the text, the notes go after the text on a new line.
    account.FetchMessages(peer, Entry(5000), 1, -1);
    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.text, "hi\n[STICKER] [AUDIO]");
}

// A photo the service gave no address for is named in the text rather than
// vanishing, and a photo-only message still leaves a trace.
TEST_F(FetchTest, PhotoWithoutAddressBecomesANoteInOneTextEvent) {
    // "gone" has no resource entry, so it becomes a "[PHOTO]" note. m2 has no text and would
    // otherwise leave nothing behind.
    const std::string photo = R"([{"type":"PHOTO","id":"gone"}])";
    http.on(kBatch).reply(
        200, BatchReply({{"m1", "5", 1000, "caption", photo}, {"m2", "5", 2000, "", photo}}));
    account.FetchMessages(peer, Entry(2000), 1, -1);
    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, kEventTypeMessage);
    EXPECT_EQ(events[0].record.serverId, "m1");
    EXPECT_EQ(events[0].record.text, "caption\n[PHOTO]");
    EXPECT_EQ(events[1].record.serverId, "m2");
    EXPECT_EQ(events[1].record.text, "[PHOTO]");
}

TEST_F(FetchTest, EmptyMessageWithoutAttachmentsGivesNoEvent) {
    // Text that trims to nothing, with no attachments, stores no event, but the mark still moves
    // to 1000.
    http.on(kBatch).reply(200, BatchReply({{"m1", "5", 1000, " \\r\\n "}}));
    account.FetchMessages(peer, Entry(1000), 1, -1);
    EXPECT_TRUE(Events(peer).empty());
    EXPECT_EQ(Mark(peer), "1000");
}

// Fetched again (the mark was lost, say), a message whose photo is stored
// does not bring its text a second time as a text event.
TEST_F(FetchTest, RefetchedPhotoMessageIsNotDeliveredTwice) {
    const std::string attachments = R"([{"type":"PHOTO","id":"p1"},{"type":"PHOTO","id":"p2"}])";
    const std::string resources =
        R"([{"id":"p1","pic1024max":"https://cdn/p1.jpg"},{"id":"p2","pic1024max":"https://cdn/p2.jpg"}])";
    http.on(kBatch).reply(200, BatchReply({{"m1", "5", 5000, "look", attachments}}, resources));
    // The second identical fetch adds nothing. No text event appears either time, because the
    // caption rides on the first photo and no notes remain.
    account.FetchMessages(peer, Entry(5000), 1, -1);
    account.FetchMessages(peer, Entry(5000), 1, -1);
    EXPECT_EQ(DeliveredIds(), (std::vector<std::string>{"m1", "m1_1"}));
}

TEST_F(FetchTest, OwnMessageAlreadyInTheHistoryIsSkippedAndTheSetKept) {
    // The sent message's server id is already in the history. The echo is skipped, and its entry
    // in sentMessageIds is kept.
    const MEVENT sent = runtime::addSentMessageEvent(peer, 1, "mine");
    ASSERT_TRUE(runtime::setEventServerId(sent, "m2"));
    {
        HostLockGuard guard(account.sentIdsLock);
        account.sentMessageIds.insert("m2");
    }
    http.on(kBatch).reply(200, BatchReply({{"m2", kOwnUid, 2000, "mine"}}));
    account.FetchMessages(peer, Entry(2000), 1, -1);
    EXPECT_EQ(Events(peer).size(), 1u);
    HostLockGuard guard(account.sentIdsLock);
    EXPECT_EQ(account.sentMessageIds.count("m2"), 1u);
}

TEST_F(FetchTest, EchoOfAPhotoThisAccountSentIsSkippedAndForgotten) {
    {
        HostLockGuard guard(account.sentIdsLock);
        account.sentMessageIds = {"m2", "m9"};
    }
    const std::string photo = R"([{"type":"PHOTO","id":"p"}])";
    // This echo is not in the history, but its id is in sentMessageIds. It is skipped and only
    // "m2" is removed from the set, while the mark still advances.
    http.on(kBatch).reply(200, BatchReply({{"m2", kOwnUid, 2000, "", photo}},
                                          R"([{"id":"p","pic1024max":"https://cdn/p"}])"));
    account.FetchMessages(peer, Entry(2000), 1, -1);
    EXPECT_TRUE(Events(peer).empty());
    EXPECT_EQ(Mark(peer), "2000");
    HostLockGuard guard(account.sentIdsLock);
    EXPECT_EQ(account.sentMessageIds, (std::set<std::string>{"m9"}));
}

TEST_F(FetchTest, OwnMessageFromAnotherDeviceArrivesAsOwn) {
    // An own message with no matching sent id arrives with exactly the own flag and, outside a
    // room, no user id.
    http.on(kBatch).reply(200, BatchReply({{"m3", kOwnUid, 3000, "from my phone"}}));
    account.FetchMessages(peer, Entry(3000), 1, -1);
    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.flags, kEventFlagsOwn);
    EXPECT_EQ(events[0].record.userId, "");
}

TEST_F(FetchTest, RoomEventsCarryTheirAuthor) {
    http.on(kBatch).reply(200,
                          BatchReply({{"m1", "5", 1000, "theirs"}, {"m2", kOwnUid, 2000, "mine"}}));
    // In a room every event names its author, and the account's own uid also gets the own flag.
    account.FetchMessages(peer, Entry(2000, true), 1, -1);
    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].record.userId, "5");
    EXPECT_EQ(events[0].record.flags & kEventFlagsOwn, 0u);
    EXPECT_EQ(events[1].record.userId, kOwnUid);
    EXPECT_EQ(events[1].record.flags, kEventFlagsOwn);
}

TEST_F(FetchTest, FailedRequestDeliversNothingAndKeepsTheMark) {
    writeSetting(peer, module(), "LastMsgTime", "100");
    {
        HostLockGuard guard(account.sentIdsLock);
        account.sentMessageIds = {"m2"};
    }
    // No reply, an API error body and an HTTP 502 each cost one request. None of them moves the
    // mark, stores an event or touches the sent ids.
    http.on(kBatch)
        .noReply()
        .reply(200, R"({"error_code":9,"error_msg":"flood"})")
        .reply(502, "<html>");
    for (int i = 0; i < 3; ++i)
        account.FetchMessages(peer, Entry(500), 100, -1);
    EXPECT_EQ(http.requestsTo(kBatch).size(), 3u);
    EXPECT_EQ(Mark(peer), "100");
    EXPECT_TRUE(Events(peer).empty());
    HostLockGuard guard(account.sentIdsLock);
    EXPECT_EQ(account.sentMessageIds.size(), 1u);
}

TEST_F(FetchTest, ReplyListingNoMessagesStillMovesTheMark) {
    // An empty message array is still a well-formed answer, so the mark moves to the entry's 777.
    http.on(kBatch).reply(200, R"({"messagesV2_getMessages_response":{"message":[]}})");
    account.FetchMessages(peer, Entry(777), 100, -1);
    EXPECT_EQ(Mark(peer), "777");
}

// A reply of another shape brought nothing: moving the mark to the
// conversation's time would skip the messages it failed to bring.
TEST_F(FetchTest, ReplyWithoutAMessageListKeepsTheMark) {
    writeSetting(peer, module(), "LastMsgTime", "100");
    // "{}" and a message member that is an object, not an array, are both treated as failures and
    // leave the mark at 100.
    http.on(kBatch).reply(200, "{}").reply(
        200, R"({"messagesV2_getMessages_response":{"message":{"0":{"id":"m1"}}}})");
    account.FetchMessages(peer, Entry(777), 100, -1);
    account.FetchMessages(peer, Entry(777), 100, -1);
    EXPECT_EQ(Mark(peer), "100");
}

// A full batch that does not reach back to every unread message: one notice
// before the messages, in the user's words, never unread; the same batch
// fetched again (a delivery cut short) tells nothing twice.
TEST_F(FetchTest, FullBatchShortOfTheUnreadGetsOneNotice) {
    // Thirty messages fill a batch of count 30, while the entry counts 31 unread, so the batch
    // does not reach back far enough. The notice's timestamp is the first message's 90001000 ms,
    // or 90001 s. That is 25 h 0 min 1 s, which the text shows as 1970-01-02 01:00 UTC. The
    // refetch stores neither the messages nor the notice again, which gives 31 events. Only the 30
    // messages are unread.
    std::vector<Msg> batch;
    for (int i = 1; i <= 30; ++i)
        batch.push_back({"n" + std::to_string(i), "5", 90000000 + i * 1000, "x"});
    http.on(kBatch).reply(200, BatchReply(batch)).reply(200, BatchReply(batch));
    ConversationEntry entry = Entry(batch.back().timeMs);
    entry.unreadCount = 31;
    account.FetchMessages(peer, entry, 0, entry.unreadCount);
    // As a delivery cut short leaves it: the mark just before the batch.
    writeSetting(peer, module(), "LastMsgTime", std::to_string(batch.front().timeMs - 1));
    account.FetchMessages(peer, entry, batch.front().timeMs - 1, -1);

    const auto events = Events(peer);
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events[0].record.flags, kEventFlagNotice);
    EXPECT_EQ(events[0].record.text,
              "At least one earlier message, sent before 1970-01-02 01:00 UTC, could not be "
              "fetched. They can be read on the service.");
    EXPECT_EQ(events[0].record.timestamp, 90001u);
    EXPECT_EQ(events[1].record.serverId, "n1");
    EXPECT_EQ(events.back().record.serverId, "n30");
    EXPECT_EQ(runtime::countUnreadEvents(peer), 30u);
    EXPECT_EQ(Mark(peer), std::to_string(batch.back().timeMs));
}

TEST_F(FetchTest, ConversationIdIsEscapedIntoValidJson) {
    http.on(kBatch).reply(200, "{}");
    ConversationEntry entry = Entry(1);
    entry.id = "we\"ird\\id";
    // The sent "methods" parameter must equal BuildFetchBatch's text, and the tricky id must
    // survive parsing back.
    account.FetchMessages(peer, entry, 0, -1);
    const auto requests = http.requestsTo(kBatch);
    ASSERT_EQ(requests.size(), 1u);
    const std::string methods = requests[0].params().at("methods");
    EXPECT_EQ(methods, receive::BuildFetchBatch(entry.id));
    const JsonNode parsed = JsonNode::parse(methods);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.children().at(0)["params"]["cnv_id"].asText(), entry.id);
}

TEST_F(FetchTest, MistypedReplyMembersLoseNothingElse) {
    // A mistyped attachments member drops only m1's attachments. m2's object text and oversized
    // number leave it empty with nothing attached, so it stores no event. A bare string and a
    // number in the array are skipped. m3's "12 o'clock" reads as 12 ms, so it sorts before m1's
    // 1000 ms.
    const std::string reply =
        R"({"messagesV2_getMessages_response":{"message":[
              {"id":"m1","author_id":"5","text":"ok","date_ms":"1000","attachments":"nope"},
              {"id":"m2","author_id":"5","text":{"x":1},"date_ms":99999999999999999999999},
              "just a string", 17,
              {"id":"m3","author_id":"5","text":"late","date_ms":"12 o'clock"}]},
            "messagesV2_getAttachedResources_response":"broken"})";
    http.on(kBatch).reply(200, reply);
    account.FetchMessages(peer, Entry(1000), 0, 10);
    const auto events = Events(peer);
    std::vector<std::string> texts;
    for (const StoredEvent& e : events)
        texts.push_back(e.record.text);
    // m2 has no text and no attachment; m3 sorts by its leading 12.
    EXPECT_EQ(texts, (std::vector<std::string>{"late", "ok"}));
}

}  // namespace
}  // namespace receive_test
