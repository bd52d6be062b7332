// Sending text: sequence numbers, the request, the acknowledgements and the
// wake-up of the worker. The account is marked online without a worker, so
// that each send thread is the only thread of the account.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/json.h"
#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"

namespace {

using runtime::testing::FormFields;
using runtime::testing::RecordedRequest;

constexpr const char* kModule = "Quorvel1";
constexpr const char* kSendPath = "api/messagesV2/send";

// Each test gets a fresh transport, host and account. The transport is declared first, so it is
// built before the host and destroyed after it.
class SendTextTest : public ::testing::Test {
  protected:
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host;
    // Initialised from host, which works only because host is declared above it and members are
    // built in declaration order.
    CQuorvelProto& account = host.createAccount<CQuorvelProto>(pluginObject, kModule, L"One");
    MCONTACT friendContact = 0;

    // The session key and secret are written under sessionLock; "SK" is later expected as the
    // session_key of a send request. isOnline is set by hand, so no worker thread exists.
    void SetUp() override {
        {
            HostLockGuard guard(account.sessionLock);
            account.sessionKey = "SK";
            account.sessionSecret = "SS";
        }
        account.isOnline = true;
        // friendContact is an ordinary contact with uid "123"; that uid is what ends up encoded in
        // cnv_id of its sends.
        friendContact = addContact(kModule, false);
        writeSetting(friendContact, kModule, keys::kUid, "123");
    }
    // Makes a chat-room contact. Passing nullptr leaves ConvId unwritten, which the rooms test
    // uses to reach a send that fails before any request.
    MCONTACT room(const char* conversation) {
        const MCONTACT contact = addContact(kModule, false);
        writeSetting(contact, kModule, keys::kChatRoom, uint8_t{1});
        if (conversation != nullptr) {
            writeSetting(contact, kModule, keys::kConvId, conversation);
        }
        return contact;
    }
    // Sends as the host does and waits until the send thread has ended.
    int send(MCONTACT contact, const char* text) {
        // hostCall runs SendText as the host would; the returned sequence number is what a later
        // acknowledgement must carry as its handle.
        const int sequence = host.hostCall([&] { return account.SendText(contact, 0, text); });
        // Waiting for every account thread means the request, acknowledgement, log line and wake
        // signal of this send are all in place before the caller checks them.
        EXPECT_TRUE(runtime::waitForAccountThreads(account));
        return sequence;
    }
    // Keeps only message acknowledgements, so other kinds of acknowledgement cannot disturb the
    // counts.
    std::vector<Ack> messageAcks() const {
        std::vector<Ack> result;
        for (const Ack& ack : host.acks()) {
            if (ack.type == AckType::Message)
                result.push_back(ack);
        }
        return result;
    }
    // Removes the four named fields so only what the send itself chose remains to compare; uuid
    // stays and is checked apart.
    static FormFields callerParams(const RecordedRequest& request) {
        FormFields params = request.params();
        for (const char* added : {"application_key", "format", "session_key", "sig"}) {
            params.erase(added);
        }
        return params;
    }
    // True once per pending signal; the wait never blocks (no time-out).
    bool wakeSignalled() { return account.wakeEvent.wait(0); }
};

// The offline refusal still consumes a sequence number: 1 for the refused send, then 2 and 3 for
// the two that go out.
TEST_F(SendTextTest, SequenceNumbersCountEverySendIncludingRefusals) {
    http.on(kSendPath).reply(200, R"({"message_id":"m"})");
    account.isOnline = false;
    EXPECT_EQ(send(friendContact, "a"), 1);
    account.isOnline = true;
    EXPECT_EQ(send(friendContact, "b"), 2);
    EXPECT_EQ(send(friendContact, "c"), 3);
}

// The check inside the host call proves the Failed acknowledgement comes only after SendText has
// returned, with the same handle, no thread left and no request made.
TEST_F(SendTextTest, OfflineRefusalArrivesAfterTheReturn) {
    account.isOnline = false;
    const int sequence = host.hostCall([&] {
        const int n = account.SendText(friendContact, 0, "hi");
        EXPECT_TRUE(messageAcks().empty());  // not while the host's call runs
        return n;
    });

    const auto acks = messageAcks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].module, kModule);
    EXPECT_EQ(acks[0].contact, friendContact);
    EXPECT_EQ(acks[0].result, AckResult::Failed);
    EXPECT_EQ(acks[0].handle, sequence);
    EXPECT_EQ(std::get<std::wstring>(acks[0].param), L"You are offline");
    // Checked without waiting: an offline refusal starts no send thread at all.
    EXPECT_EQ(runtime::runningAccountThreads(account), 0u);
    EXPECT_TRUE(http.requests().empty());
}

// Two sends, one with UTF-8 text and one with a null text, which goes out as an empty text field.
// Each request carries its own uuid of 32 lowercase hex digits.
TEST_F(SendTextTest, PostsExactlyConversationTextAndAFreshUuid) {
    http.on(kSendPath).reply(200, R"({"message_id":"m"})");
    // The bytes above 0x7f must reach the text field unchanged.
    send(friendContact, "hello \xc3\xa4");
    send(friendContact, nullptr);

    const auto requests = http.requestsTo(kSendPath);
    ASSERT_EQ(requests.size(), 2u);
    FormFields first = callerParams(requests[0]);
    FormFields second = callerParams(requests[1]);
    // Copied before the erase below removes it from the map.
    const std::string uuid = first["uuid"];
    EXPECT_EQ(uuid.size(), 32u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A fresh uuid per send, never reused.
    EXPECT_NE(second["uuid"], uuid);
    first.erase("uuid");
    second.erase("uuid");
    // Base64 of "PRIVATE:123".
    EXPECT_EQ(first, (FormFields{{"cnv_id", "UFJJVkFURToxMjM="}, {"text", "hello \xc3\xa4"}}));
    EXPECT_EQ(second, (FormFields{{"cnv_id", "UFJJVkFURToxMjM="}, {"text", ""}}));
    // Read from params() directly, because callerParams strips session_key.
    EXPECT_EQ(requests[0].params().at("session_key"), "SK");
}

// Success carries the message id as a narrow string, taken from message_id unless that is empty,
// then from id. A numeric id is written in full, even the largest unsigned 64-bit value. Each
// failure carries a wide reason after "The message was not sent: ".
TEST_F(SendTextTest, OutcomeOfAPrivateMessage) {
    struct Case {
        const char* name;
        std::optional<std::string> body;  // nullopt: no reply
        int status;
        AckResult result;
        AckParam param;
    };
    const Case cases[] = {
        {"message_id wins over id", R"({"message_id":"m1","id":"i1"})", 200, AckResult::Success,
         std::string("m1")},
        {"id alone", R"({"id":"i1"})", 200, AckResult::Success, std::string("i1")},
        {"empty message_id falls back to id", R"({"message_id":"","id":"i2"})", 200,
         AckResult::Success, std::string("i2")},
        {"numeric id", R"({"message_id":18446744073709551615})", 200, AckResult::Success,
         std::string("18446744073709551615")},
        {"no id at all", R"({})", 200, AckResult::Failed,
         std::wstring(L"The message was not sent: unknown error")},
        {"service error", R"({"error_code":9,"error_msg":"Flood control"})", 200, AckResult::Failed,
         std::wstring(L"The message was not sent: Flood control")},
        {"no reply", std::nullopt, 0, AckResult::Failed,
         std::wstring(L"The message was not sent: no connection")},
        {"html page", "<html>", 502, AckResult::Failed,
         std::wstring(L"The message was not sent: HTTP 502, unparseable reply")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case must produce exactly one message acknowledgement.
        host.clearAcks();
        // Each case scripts the send path again; the rooms test likewise relies on the newest rule
        // answering. noReply gives the transport failure seen as status 0.
        auto& rule = http.on(kSendPath);
        c.body ? rule.reply(c.status, *c.body) : rule.noReply();

        const int sequence = send(friendContact, "hi");

        const auto acks = messageAcks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].contact, friendContact);
        EXPECT_EQ(acks[0].handle, sequence);
        EXPECT_EQ(acks[0].result, c.result);
        EXPECT_EQ(acks[0].param, c.param);
        // Every outcome, success or failure, sets the wake event once. The first non-blocking wait
        // consumes it and the second finds nothing pending.
        EXPECT_TRUE(wakeSignalled());
        EXPECT_FALSE(wakeSignalled());
    }
}

// The stranger has no uid setting. So no request is made, and the acknowledgement is the generic
// unknown error, yet the worker is still woken.
TEST_F(SendTextTest, ContactWithoutUserIdFailsWithoutRequest) {
    const MCONTACT stranger = addContact(kModule, true);
    send(stranger, "hi");

    EXPECT_TRUE(http.requests().empty());
    const auto acks = messageAcks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].result, AckResult::Failed);
    EXPECT_EQ(std::get<std::wstring>(acks[0].param), L"The message was not sent: unknown error");
    EXPECT_TRUE(wakeSignalled());
}

// A room contact sends its ConvId as cnv_id unencoded. It gets no message acknowledgement, and
// only a failed send is logged, with the conversation id in the line.
TEST_F(SendTextTest, RoomsGetNoAcknowledgementAndOnlyFailuresAreLogged) {
    const MCONTACT good_room = room("c1");
    const MCONTACT lost_room = room(nullptr);

    http.on(kSendPath).reply(200, R"({"message_id":"m1"})");
    send(good_room, "hi");
    EXPECT_EQ(callerParams(http.requestsTo(kSendPath).at(0)).at("cnv_id"), "c1");
    EXPECT_FALSE(host.logContains("was not sent"));
    EXPECT_TRUE(wakeSignalled());

    http.on(kSendPath).reply(200, R"({"error_code":9,"error_msg":"Flood control"})");
    send(good_room, "hi");
    // The log names the conversation and appends the service's error_msg.
    EXPECT_EQ(host.logCount("message to chat c1 was not sent: Flood control"), 1u);
    EXPECT_TRUE(wakeSignalled());

    // Without ConvId no request goes out. The log line has an empty id, hence two spaces, and
    // nothing after the colon.
    send(lost_room, "hi");
    EXPECT_EQ(http.requestsTo(kSendPath).size(), 2u);  // no request without "ConvId"
    EXPECT_EQ(host.logCount("message to chat  was not sent: "), 1u);
    EXPECT_TRUE(wakeSignalled());

    EXPECT_TRUE(messageAcks().empty());
}

// Called directly on the test thread. The token becomes an attachments field holding JSON. The
// second token carries quotes, a backslash and closing brackets, yet parsing must still give one
// UPLOADED_PHOTO entry with the token intact.
TEST_F(SendTextTest, PhotoTokenTravelsAsJsonThatNoTokenCanBreak) {
    http.on(kSendPath).reply(200, R"({"message_id":"m1"})");
    std::string error;
    for (const std::string& token : {std::string("tok123"), std::string("a\"b\\c\"}]")}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(account.SendToConversation("c1", "", token, error), "m1");
        const FormFields params = callerParams(http.requests().back());
        const JsonNode attachments = JsonNode::parse(params.at("attachments"));
        ASSERT_TRUE(attachments.isValid());
        const auto list = attachments["attachments"].children();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["type"].asText(), "UPLOADED_PHOTO");
        EXPECT_EQ(list[0]["token"].asText(), token);
    }
    // The plain first token also pins the exact serialisation, key order included.
    EXPECT_EQ(callerParams(http.requests().front()).at("attachments"),
              R"({"attachments":[{"type":"UPLOADED_PHOTO","token":"tok123"}]})");
    EXPECT_TRUE(error.empty());
}

// error is written only when the call fails. An empty reply object returns "" and leaves "before"
// in place; no reply overwrites it with "no connection".
TEST_F(SendTextTest, SendToConversationLeavesTheErrorAloneUnlessTheCallFails) {
    std::string error = "before";
    http.on(kSendPath).reply(200, R"({})");
    EXPECT_EQ(account.SendToConversation("c1", "x", "", error), "");
    EXPECT_EQ(error, "before");
    http.on(kSendPath).noReply();
    EXPECT_EQ(account.SendToConversation("c1", "x", "", error), "");
    EXPECT_EQ(error, "no connection");
}

}  // namespace
