// PollConversations: the list request, its failures, names first, then the
// entries in order.
#include "host/utils.h"
#include "receive_fixture.h"

namespace receive_test {
namespace {

// Scripted replies for these three paths are matched by the request's path.
constexpr const char* kList = "api/messagesV2/getList";
constexpr const char* kUserInfo = "api/users/getInfo";
constexpr const char* kBatch = "api/batch/execute";
// The account whose poll makes the fourth unanswered list request in a row, counted over all
// accounts, logs this line once (see UnansweredRoundsOfAllAccountsAddUp).
constexpr const char* kGoingOffline = "the server does not answer, going offline";

// participants is pasted in as raw JSON text, so a test can pass a value that is not an array;
// ("c", [{"id":"5"}], 300, 0) gives
// {"id":"c","type":"PRIVATE","participant":[{"id":"5"}],"last_msg_time_ms":300,"new_msgs_count":0}.
std::string PrivateConversation(const std::string& id, const std::string& participants,
                                int64_t lastMsgTime, int unread) {
    return R"({"id":")" + id + R"(","type":"PRIVATE","participant":)" + participants +
           R"(,"last_msg_time_ms":)" + std::to_string(lastMsgTime) + R"(,"new_msgs_count":)" +
           std::to_string(unread) + "}";
}

// Entries are joined with commas, with none before the first; an empty vector gives
// {"conversation":[]}.
std::string ListReply(const std::vector<std::string>& conversations) {
    std::string list;
    for (const std::string& c : conversations)
        list += (list.empty() ? "" : ",") + c;
    return R"({"conversation":[)" + list + "]}";
}

using PollTest = AccountTest;

TEST_F(PollTest, AsksForFiftyConversations) {
    http.on(kList).reply(200, ListReply({}));
    account.PollConversations();
    const auto requests = http.requestsTo(kList);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params().at("fields"), "conversation.*");
    EXPECT_EQ(requests[0].params().at("count"), "50");
}

TEST_F(PollTest, EmptyListResetsTheCountAndAsksNothingElse) {
    // Scripted replies are used in order. The first poll gets no answer and raises the count to 1;
    // the second gets an empty list and sets it back to 0. An empty list needs no user-info or
    // batch request, so only the two list requests are made.
    http.on(kList).noReply().reply(200, ListReply({}));
    account.PollConversations();
    EXPECT_EQ(receive::NoAnswerCount(), 1);
    account.PollConversations();
    EXPECT_EQ(receive::NoAnswerCount(), 0);
    EXPECT_EQ(http.requests().size(), 2u);
}

TEST_F(PollTest, ServiceErrorLeavesTheCountAlone) {
    // The first poll goes unanswered (count 1). The second gets an error object, which neither
    // resets nor raises the count and does not stop the account.
    http.on(kList).noReply().reply(200, R"({"error_code":6,"error_msg":"too many"})");
    account.PollConversations();
    account.PollConversations();
    EXPECT_EQ(receive::NoAnswerCount(), 1);
    EXPECT_FALSE(account.stopRequested);
}

TEST_F(PollTest, UnreadablePageCountsAsNoAnswer) {
    // A reply that is not JSON, here an HTML page with status 502, counts like no reply at all.
    http.on(kList).reply(502, "<html>bad gateway</html>");
    account.PollConversations();
    EXPECT_EQ(receive::NoAnswerCount(), 1);
}

// The no-answer count is one value for the whole process; the two matchers tell the accounts' list
// requests apart by their netConnection.
TEST_F(PollTest, UnansweredRoundsOfAllAccountsAddUp) {
    auto& other = host.createAccount<CQuorvelProto>(pluginObject, "acc2", L"Bob");
    SetOwnUid(other, "2");
    auto& mineFails = http.on([&](const runtime::testing::RecordedRequest& r) {
        return r.user == account.netConnection && r.path() == kList;
    });
    mineFails.noReply();
    auto& otherAnswers = http.on([&](const runtime::testing::RecordedRequest& r) {
        return r.user == other.netConnection && r.path() == kList;
    });
    otherAnswers.noReply().reply(200, ListReply({}));

    account.PollConversations();
    account.PollConversations();
    other.PollConversations();  // the third failure in a row, of either account
    EXPECT_EQ(receive::NoAnswerCount(), 3);
    other.PollConversations();  // an answer for one resets the count for both
    EXPECT_EQ(receive::NoAnswerCount(), 0);

    // From 0 again, three unanswered rounds of account reach 3 without stopping it. The fourth
    // stops only the account that made it, and the offline line is logged just once.
    for (int i = 0; i < 3; ++i)
        account.PollConversations();
    EXPECT_FALSE(account.stopRequested);
    EXPECT_FALSE(host.logContains(kGoingOffline));
    account.PollConversations();
    EXPECT_TRUE(account.stopRequested);
    EXPECT_FALSE(other.stopRequested);
    EXPECT_EQ(host.logCount(kGoingOffline), 1u);
}

// The stored token lets the relogin succeed. The first round sees error code 102, logs in again
// and ends without repeating the list request or writing LastMsgTime. The next round sends the new
// session_key and stores last_msg_time_ms, 300, as the mark.
TEST_F(PollTest, ExpiredSessionLogsInAgainAndPollsNextRound) {
    writeSetting(0, module(), "AuthToken", "token");
    http.on(kList)
        .reply(200, R"({"error_code":102,"error_msg":"session expired"})")
        .reply(200, ListReply({PrivateConversation("c", R"([{"id":"5"}])", 300, 0)}));
    http.on("api/auth/loginByToken")
        .reply(200, R"({"session_key":"new","session_secret_key":"s","uid":"1"})");
    const MCONTACT peer = MakeContact("5");

    account.PollConversations();
    EXPECT_TRUE(host.logContains("session expired, logging in again"));
    EXPECT_EQ(http.requestsTo("api/auth/loginByToken").size(), 1u);
    EXPECT_EQ(http.requestsTo(kList).size(), 1u);
    EXPECT_EQ(Mark(peer), "<absent>");
    EXPECT_FALSE(account.stopRequested);

    account.PollConversations();
    EXPECT_EQ(http.requestsTo(kList).back().params().at("session_key"), "new");
    EXPECT_EQ(Mark(peer), "300");
}

TEST_F(PollTest, FailedReloginStopsTheAccount) {
    http.on(kList).reply(200, R"({"error_code":102,"error_msg":"session expired"})");
    account.PollConversations();  // no token, no password: the login fails at once
    EXPECT_TRUE(account.stopRequested);
}

// Own uid 1 is skipped, so 9 is the peer. Its name comes from one getInfo request before the
// contact is made, so the contact is created off the list already named "Nia Nox". Two unread
// messages give two events.
TEST_F(PollTest, NamesAreResolvedBeforeContactsAreCreated) {
    http.on(kList).reply(
        200, ListReply({PrivateConversation("c9", R"([{"id":"1"},{"id":"9"}])", 200, 2)}));
    http.on(kUserInfo).reply(200, R"([{"uid":"9","first_name":"Nia","last_name":"Nox"}])");
    http.on(kBatch).reply(200, BatchReply({{"m1", "9", 100, "a"}, {"m2", "9", 200, "b"}}));
    account.PollConversations();

    const MCONTACT contact = account.FindContact("9");
    ASSERT_NE(contact, 0u);
    EXPECT_FALSE(isOnList(contact));
    EXPECT_EQ(readSetting(contact, module(), "Nick", L""), L"Nia Nox");
    ASSERT_EQ(http.requestsTo(kUserInfo).size(), 1u);
    EXPECT_EQ(http.requestsTo(kUserInfo)[0].params().at("uids"), "9");
    EXPECT_EQ(Events(contact).size(), 2u);
}

TEST_F(PollTest, UnnamedUsersAreNotedOnceWithoutTheOwnOrNamedOnes) {
    http.on(kUserInfo).reply(200, R"([{"uid":"5","first_name":"Five"}])");
    account.LoadUserInfo({"5"});  // 5 now has a name
    http.clearRequests();
    const std::string chat =
        R"({"id":"g","type":"CHAT","participant":[{"id":"1"},{"id":"7"},{"id":""},{"id":"8"},{"id":"7"}]})";
    http.on(kList).reply(200, ListReply({PrivateConversation("a", R"([{"id":"5"}])", 1, 0), chat,
                                         PrivateConversation("b", R"([{"id":"8"}])", 1, 0),
                                         PrivateConversation("c", R"([{"id":"6"}])", 1, 0)}));
    account.PollConversations();
    ASSERT_EQ(http.requestsTo(kUserInfo).size(), 1u);
    // Each uid is asked for once, in order of first appearance. The own uid 1, the empty id, the
    // second 7, the repeated 8 and the already named 5 are left out, giving 7,8,6 in one request.
    EXPECT_EQ(http.requestsTo(kUserInfo)[0].params().at("uids"), "7,8,6");
}

TEST_F(PollTest, PeerComesFromTheLastOtherParticipantOrFromTheId) {
    struct Case {
        std::string id;
        std::string participants;
        const char* peer;  // the user whose contact gets created
    };
    // The first case takes the last participant other than the own uid, 22 and not 21. The second
    // lists only the own uid and the third no list at all, so both use the user in the id.
    const Case cases[] = {
        {"x1", R"([{"id":"1"},{"id":"21"},{"id":"22"}])", "22"},
        {base64Encode(std::string_view("PRIVATE:23")), R"([{"id":"1"}])", "23"},
        {base64Encode(std::string_view("PRIVATE:24")), R"("not a list")", "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        http.on(kList).reply(200, ListReply({PrivateConversation(c.id, c.participants, 5, 1)}));
        http.on(kBatch).reply(200, "{}");
        account.PollConversations();
        EXPECT_NE(account.FindContact(c.peer), 0u);
    }
    EXPECT_EQ(account.FindContact("21"), 0u);
}

TEST_F(PollTest, PrivateEntryWithoutADerivablePeerIsIgnored) {
    // None of these ids yields a peer: one names the own uid, one has no colon, one is not base64,
    // and their participant lists are empty. The last entry has no id and is ignored despite
    // participant 30.
    const std::string ids[] = {base64Encode(std::string_view("PRIVATE:1")),
                               base64Encode(std::string_view("no colon")), "%%%"};
    std::vector<std::string> conversations;
    for (const std::string& id : ids)
        conversations.push_back(PrivateConversation(id, "[]", 5, 3));
    conversations.push_back(R"({"type":"PRIVATE","new_msgs_count":3,"participant":[{"id":"30"}]})");
    http.on(kList).reply(200, ListReply(conversations));
    account.PollConversations();
    EXPECT_TRUE(runtime::listContacts(module()).empty());
    EXPECT_TRUE(http.requestsTo(kBatch).empty());
    EXPECT_TRUE(http.requestsTo(kUserInfo).empty());
}

TEST_F(PollTest, MistypedListIsAnEmptyList) {
    // Each body has the wrong shape or only malformed entries and reads as an empty list: the
    // count stays 0 and only the five list requests are made.
    for (const char* body : {R"({"conversation":{"id":"c"}})", R"({"conversation":"c"})", "{}",
                             R"([1,2,3])", R"({"conversation":[1,"x",null,{"id":{}}]})"}) {
        http.on(kList).reply(200, body);
        account.PollConversations();
    }
    EXPECT_EQ(receive::NoAnswerCount(), 0);
    EXPECT_EQ(http.requests().size(), 5u);
}

TEST_F(PollTest, StopRequestEndsTheRoundBeforeTheNextEntry) {
    MakeContact("5");
    MakeContact("6");
    http.on(kList).reply(200, ListReply({PrivateConversation("a", R"([{"id":"5"}])", 10, 1),
                                         PrivateConversation("b", R"([{"id":"6"}])", 10, 1)}));
    // The stop flag is set while the first entry's messages are fetched, so the loop ends before
    // the second entry.
    http.on(kBatch).respond([&](const runtime::testing::RecordedRequest&) {
        account.stopRequested = true;  // the user goes offline meanwhile
        return HttpReply{200, "{}", {}};
    });
    account.PollConversations();
    EXPECT_EQ(http.requestsTo(kBatch).size(), 1u);
}

}  // namespace
}  // namespace receive_test
