// ProcessConversation's decision table and the high-water mark.
#include <limits>

#include "receive_fixture.h"
#include "runtime/chat/chat_registry.h"

namespace receive_test {
namespace {

constexpr const char* kBatch = "api/batch/execute";

class ConversationTest : public AccountTest {
  protected:
    // Builds a one-to-one entry: the id is "conv-" plus the peer, and isChat keeps its default, so
    // ProcessConversation takes the private path.
    ConversationEntry PrivateEntry(const std::string& peer, int64_t lastMsgTime, int32_t unread) {
        ConversationEntry entry;
        entry.id = "conv-" + peer;
        entry.peerUid = peer;
        entry.lastMsgTime = lastMsgTime;
        entry.unreadCount = unread;
        return entry;
    }
};

// One row of the table: the stored mark text (or none), the listed time and unread count, which of
// the scripted messages at 100, 200 and 300 get delivered, and the mark expected afterwards.
struct DecisionCase {
    const char* name;
    const char* mark;  // nullptr: no setting
    int64_t lastMsgTime;
    int32_t unread;
    std::vector<std::string> delivered;  // of the scripted 100/200/300
    const char* markAfter;
};

TEST_F(ConversationTest, DecisionTable) {
    // With a readable mark, only messages newer than it arrive, and a mark at or past the listed
    // time means no fetch. A mark ahead, like 900, is never pulled back. Without a mark, the
    // unread count chooses how many of the newest arrive, and a negative count acts as zero.
    // "x150" and "" do not parse, so they count as no mark. Every row still ends with a mark of at
    // least the listed time.
    const std::vector<DecisionCase> cases = {
        {"mark passed: fetch what is newer", "150", 300, 0, {"b", "c"}, "300"},
        {"mark one lower: fetch the newest", "299", 300, 5, {"c"}, "300"},
        {"mark equal: nothing", "300", 300, 3, {}, "300"},
        {"mark ahead: nothing", "900", 300, 3, {}, "900"},
        {"negative mark is a mark", "-5", 300, 0, {"a", "b", "c"}, "300"},
        {"no mark, nothing unread: only the mark", nullptr, 300, 0, {}, "300"},
        {"no mark, negative unread: only the mark", nullptr, 300, -1, {}, "300"},
        {"no mark, two unread: the two newest", nullptr, 300, 2, {"b", "c"}, "300"},
        {"mark beginning with a letter is no mark", "x150", 300, 0, {}, "300"},
        {"empty mark is no mark", "", 300, 1, {"c"}, "300"},
    };
    int round = 0;
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own peer, 101, 102 and so on. Its server ids carry that peer as a
        // prefix, so no row sees another row's contact, mark or ids.
        const std::string peer = std::to_string(100 + ++round);
        const std::string p = peer + "-";
        const MCONTACT contact = MakeContact(peer);
        if (c.mark != nullptr)
            writeSetting(contact, module(), "LastMsgTime", c.mark);
        // Clears the request log, so the count checked below belongs to this row alone.
        http.clearRequests();
        http.on(kBatch).reply(200, BatchReply({{p + "a", peer, 100, "x"},
                                               {p + "b", peer, 200, "y"},
                                               {p + "c", peer, 300, "z"}}));
        account.ProcessConversation(PrivateEntry(peer, c.lastMsgTime, c.unread));

        std::vector<std::string> delivered;
        for (const StoredEvent& e : Events(contact))
            delivered.push_back(e.record.serverId);
        std::vector<std::string> expected;
        for (const std::string& id : c.delivered)
            expected.push_back(p + id);
        EXPECT_EQ(delivered, expected);
        // A batch request goes out exactly when something is delivered. The rows that deliver
        // nothing still write the mark without asking the service.
        EXPECT_EQ(http.requestsTo(kBatch).size(), c.delivered.empty() ? 0u : 1u);
        EXPECT_EQ(Mark(contact), c.markAfter);
    }
}

// A peer the account does not know, with nothing unread, leaves no contact behind and sends no
// request.
TEST_F(ConversationTest, UnknownPeerWithNothingUnreadCreatesNoContact) {
    account.ProcessConversation(PrivateEntry("9", 300, 0));
    EXPECT_EQ(account.FindContact("9"), 0u);
    EXPECT_TRUE(http.requests().empty());
}

// With unread messages, the unknown peer becomes a contact that is not on the list. Both messages
// arrive and the mark reaches 200.
TEST_F(ConversationTest, UnknownPeerWithUnreadBecomesATemporaryContact) {
    http.on(kBatch).reply(200, BatchReply({{"m1", "9", 100, "a"}, {"m2", "9", 200, "b"}}));
    account.ProcessConversation(PrivateEntry("9", 200, 2));
    const MCONTACT contact = account.FindContact("9");
    ASSERT_NE(contact, 0u);
    EXPECT_FALSE(isOnList(contact));
    EXPECT_EQ(Events(contact).size(), 2u);
    EXPECT_EQ(Mark(contact), "200");
}

// The service may carry out a first fetch (and mark its messages read) while
// its answer is lost; the next round then lists nothing unread.
TEST_F(ConversationTest, FirstFetchThatFailedIsAskedForAgainThoughNothingIsUnreadAnyMore) {
    // The first reply is scripted as lost, so nothing is stored and no mark is written. The second
    // round says 0 unread, yet it still fetches. It delivers the two newest, m2 and m3, which is
    // as many as the first round counted unread.
    const MCONTACT contact = MakeContact("9");
    http.on(kBatch).noReply().reply(
        200, BatchReply({{"m1", "5", 100, "a"}, {"m2", "9", 200, "b"}, {"m3", "9", 300, "c"}}));
    account.ProcessConversation(PrivateEntry("9", 300, 2));
    EXPECT_TRUE(Events(contact).empty());
    EXPECT_EQ(Mark(contact), "<absent>");
    account.ProcessConversation(PrivateEntry("9", 300, 0));
    std::vector<std::string> delivered;
    for (const StoredEvent& e : Events(contact))
        delivered.push_back(e.record.serverId);
    EXPECT_EQ(delivered, (std::vector<std::string>{"m2", "m3"}));
    EXPECT_EQ(Mark(contact), "300");
}

// An empty peer and the account's own uid are both dropped before any contact or request is made.
TEST_F(ConversationTest, NoPeerOrOwnPeerIsIgnored) {
    account.ProcessConversation(PrivateEntry("", 300, 4));
    account.ProcessConversation(PrivateEntry(kOwnUid, 300, 4));
    EXPECT_TRUE(runtime::listContacts(module()).empty());
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(ConversationTest, ChatWithoutARoomIsSkipped) {
    // With the chat provider released no room can open, so the chat entry ends without any
    // request.
    runtime::chat::releaseProvider(module());  // the host opens no room for it
    ConversationEntry entry = PrivateEntry("", 300, 4);
    entry.isChat = true;
    entry.participants = {kOwnUid, "5"};
    account.ProcessConversation(entry);
    EXPECT_TRUE(http.requests().empty());
}

// An absent mark reads as 0. Stored values round-trip as signed decimal text, including both int64
// extremes.
TEST_F(ConversationTest, MarkIsSignedDecimalText) {
    const MCONTACT contact = MakeContact("5");
    EXPECT_EQ(account.GetLastMsgTime(contact), 0);
    for (int64_t value :
         {int64_t{1}, int64_t{-42}, int64_t{1700000000123}, std::numeric_limits<int64_t>::max(),
          std::numeric_limits<int64_t>::min()}) {
        account.SetLastMsgTime(contact, value);
        EXPECT_EQ(Mark(contact), std::to_string(value));
        EXPECT_EQ(account.GetLastMsgTime(contact), value);
    }
    // Leading spaces and a plus sign are accepted and trailing junk is ignored, so "  +12abc"
    // reads as 12.
    writeSetting(contact, module(), "LastMsgTime", "  +12abc");
    EXPECT_EQ(account.GetLastMsgTime(contact), 12);
    // Text too large for int64 saturates at the maximum instead of wrapping.
    writeSetting(contact, module(), "LastMsgTime", "99999999999999999999");
    EXPECT_EQ(account.GetLastMsgTime(contact), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace receive_test
