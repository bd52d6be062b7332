// The HTTP control endpoints, which tests running quorvel-sim as a program use
// in place of the library calls.

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using nlohmann::json;

// ControlTest adds only the control helper on top of SimFixture, so each scenario here is built
// through the HTTP control endpoints rather than through the state object.
class ControlTest : public SimFixture {
  protected:
    // Sends the request to the _control/ endpoint named by name, with the server's control token
    // in X-Control-Token. A null body, which is the default, goes out as an empty body, and any
    // other body as its JSON dump. The reply is parsed and returned whatever its status.
    json control(const std::string& method, const std::string& name, const json& body = {}) {
        HttpResult result = client->request(method, "https://api.quorvel.example/_control/" + name,
                                            body.is_null() ? "" : body.dump(),
                                            {{"X-Control-Token", server->controlToken()}});
        // EXPECT rather than ASSERT: a failed call records the endpoint name and body, and the
        // test goes on with whatever the reply parses to.
        EXPECT_EQ(result.status, 200) << name << ": " << result.body;
        return result.json();
    }
};

TEST_F(ControlTest, BuildsAScenarioAndReadsItBack) {
    // The new user's id comes back in "uid", and every later step refers to Dora by it.
    std::string dora = control("POST", "users",
                               {{"logins", {"dora@example.org"}},
                                {"password", "dora-pw"},
                                {"first_name", "Dora"},
                                {"last_name", "Diaz"},
                                {"online", "mobile"}})["uid"];
    control("POST", "friends", {{"a", kAliceUid}, {"b", dora}});
    // Dora creates the chat with Alice and Bob as members, and its id comes back as "cnv_id".
    std::string chat = control(
        "POST", "chats",
        {{"creator", dora}, {"topic", "Plans"}, {"members", {kAliceUid, kBobUid}}})["cnv_id"];
    // One photo with "large" false gives exactly one entry in attachment_ids, and the reply names
    // the conversation the message landed in.
    json posted = control(
        "POST", "messages",
        {{"author", dora}, {"chat_id", chat}, {"text", "look"}, {"photos", {{{"large", false}}}}});
    EXPECT_EQ(posted["cnv_id"], chat);
    ASSERT_EQ(posted["attachment_ids"].size(), 1u);
    // With "peer" in place of "chat_id", the message goes to the private conversation between Dora
    // and Alice.
    control("POST", "messages", {{"author", dora}, {"peer", kAliceUid}, {"text", "hi"}});

    Session alice = client->login("alice", "alice-pw");
    auto info = client
                    ->call(alice, "api/users/getInfo",
                           {{"uids", dora}, {"fields", "uid,first_name,last_name,online"}})
                    .json();
    EXPECT_EQ(info, json::array({{{"uid", dora},
                                  {"first_name", "Dora"},
                                  {"last_name", "Diaz"},
                                  {"online", "mobile"}}}));
    // Alice has two conversations, the private one with Dora and the chat at index 1. The chat
    // holds two messages, a SYSTEM one and Dora's photo message, but its new count is 1.
    json conversations = control("GET", "conversations?viewer=" + std::string(kAliceUid));
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[1]["id"], chat);
    EXPECT_EQ(conversations[1]["new_msgs_count"], 1);
    // formEncode builds the query so that both values are escaped.
    json messages =
        control("GET", "messages?" + formEncode({{"viewer", kAliceUid}, {"cnv_id", chat}}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["type"], "SYSTEM");
    EXPECT_EQ(messages[1]["attachments"][0]["type"], "PHOTO");

    // The fault is armed over HTTP, with the code and message that the next api/friends/get answer
    // carries.
    control("POST", "faults",
            {{"path", "api/friends/get"},
             {"kind", "error"},
             {"error_code", 7},
             {"error_msg", "injected"}});
    EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 7);
    // The log entry names the fault that hit, and the host the API call used,
    // apis.quorvel.example, not the api. host the control calls use.
    json log = control("GET", "requests?path=api/friends/get");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["fault"], "error");
    EXPECT_EQ(log[0]["host"], "apis.quorvel.example");

    // Expiring Alice's sessions makes the session she already holds answer 102 on the same call.
    control("POST", "expire_sessions", {{"uid", kAliceUid}});
    EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 102);
}

TEST_F(ControlTest, AutoReplyAnswersPrivateMessages) {
    // Bob answers private messages after a 10 ms delay, and puts a photo on every second answer.
    control("POST", "auto_reply", {{"uid", kBobUid}, {"delay_ms", 10}, {"photo_every", 2}});
    Session alice = client->login("alice", "alice-pw");
    for (const char* text : {"ping", "pong"}) {
        client->call(alice, "api/messagesV2/send", {{"cnv_id", kPrivateWithBob}, {"text", text}});
    }
    // Two sent messages plus two answers make four. The wait covers the answers, which arrive
    // after the delay rather than within the send call.
    ASSERT_TRUE(state().waitForMessages(kAliceUid, kPrivateWithBob, 4, std::chrono::seconds(30)));
    std::vector<quorvel_sim::MessageView> messages = state().messages(kAliceUid, kPrivateWithBob);
    ASSERT_EQ(messages.size(), 4u);
    int answers = 0;
    int photos = 0;
    for (const auto& message : messages) {
        if (message.authorId == kBobUid) {
            ++answers;
            photos += static_cast<int>(message.attachments.size());
        }
    }
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(photos, 1) << "every second answer carries a photo";
}

}  // namespace
}  // namespace sim_test
