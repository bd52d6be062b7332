// Group chats with awkward ids and topics, as clients meet them through the
// API, and a member who answers in a chat.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "sim/auto_reply.h"
#include "sim/demo.h"
#include "sim/error.h"
#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using nlohmann::json;

class ChatRoomsTest : public SimFixture {
  protected:
    // The JSON body is posted to the control endpoint with the server's control token, HTTP 200 is
    // expected, and the parsed reply is returned.
    json control(const std::string& name, const json& body) {
        HttpResult result =
            client->request("POST", "https://api.quorvel.example/_control/" + name, body.dump(),
                            {{"X-Control-Token", server->controlToken()}});
        EXPECT_EQ(result.status, 200) << name << ": " << result.body;
        return result.json();
    }
};

TEST_F(ChatRoomsTest, AwkwardIdsAndTopicsTravelIntact) {
    struct Case {
        const char* name;
        std::string id;
        std::string topic;
    };
    const Case cases[] = {
        {"quotes and backslashes", R"(say "hi" \ \\o/)", R"(the "best" \ room)"},
        {"control characters", "a\x01\tb\nc", "t\x02\r\n"},
        {"Unicode", "\xE2\x98\x95 caf\xC3\xA9 \xF0\x9F\x98\x80", "\xD0\x9F\xD1\x80\xD0\xB8"},
    };
    Session alice = client->login("alice", "alice-pw");
    // For each id, Bob creates the chat with Alice as a member and posts into it. Alice must then
    // see it listed with its topic, fetch it in a batch, and send a reply that Bob can read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json created = control("chats", {{"creator", kBobUid},
                                         {"topic", c.topic},
                                         {"members", {kAliceUid}},
                                         {"chat_id", c.id}});
        // The chat keeps exactly the id it was given.
        ASSERT_EQ(created["cnv_id"], c.id);
        control("messages", {{"author", kBobUid}, {"chat_id", c.id}, {"text", "hello"}});

        json entry = listEntry(alice, c.id);
        ASSERT_TRUE(entry.is_object());
        EXPECT_EQ(entry["type"], "CHAT");
        EXPECT_EQ(entry["topic"], c.topic);

        // The batch names the chat as JSON text, the send as a form field.
        const std::string quoted = json(c.id).dump();
        json reply = client->batch(alice, fetchMethods(quoted.substr(1, quoted.size() - 2)));
        ASSERT_EQ(reply["messagesV2_getMessages_response"]["message"].size(), 2u) << reply;
        auto sent =
            client->call(alice, "api/messagesV2/send", {{"cnv_id", c.id}, {"text", "back"}});
        EXPECT_EQ(errorCode(sent), 0) << sent.body;
        // The message sent through the form field is read back through Bob's view under the same
        // id.
        EXPECT_EQ(state().messages(kBobUid, c.id).back().text, "back");
    }
}

TEST_F(ChatRoomsTest, ChatIdsThatClashAreRefused) {
    const std::string taken = "room";
    control("chats", {{"creator", kBobUid}, {"members", {kAliceUid}}, {"chat_id", taken}});
    // Both entries are std::string, so the braced list deduces one type. A taken id and an id
    // equal to a private conversation id are both refused with kParam.
    for (const std::string& id : {taken, std::string(kPrivateWithAlice)}) {
        HttpResult result = client->request("POST", "https://api.quorvel.example/_control/chats",
                                            json{{"creator", kBobUid}, {"chat_id", id}}.dump(),
                                            {{"X-Control-Token", server->controlToken()}});
        EXPECT_EQ(errorCode(result), quorvel_sim::errc::kParam) << id;
    }
}

// The responder on a state of its own, with a listener that also tells the
// test about every stored message, so the test waits for the answers.
class ChatAutoReplyTest : public ::testing::Test {
  protected:
    ChatAutoReplyTest() {
        // The listener is set before any user exists, so every stored message is counted. It hands
        // the event to the responder first, then counts under the mutex and wakes waiters.
        state.setListener([this](const quorvel_sim::PostEvent& event) {
            responder.onMessage(event);
            std::lock_guard lock(mutex);
            ++posts;
            changed.notify_all();
        });
        ann = state.addUser({"", {"ann"}, "pw", "Ann", "A", ""});
        bot = state.addUser({"", {"bot"}, "pw", "Bot", "B", ""});
        pal = state.addUser({"", {"pal"}, "pw", "Pal", "P", ""});
        chat = state.createGroupChat(ann, "T", {bot, pal});
        responder.start();
    }

    // The message is posted straight into the state, with no HTTP in between.
    void say(const std::string& author, const std::string& text) {
        quorvel_sim::PostSpec spec;
        spec.author = author;
        spec.chatId = chat;
        spec.text = text;
        state.post(spec);
    }
    // Waits until count messages were stored since the start, answers included.
    bool awaitPosts(int count) {
        std::unique_lock lock(mutex);
        // Counts every message stored since construction, and gives up after 30 seconds.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return posts >= count; });
    }

    // state is declared before responder, so it is built first and destroyed last; the responder
    // holds a reference to it.
    quorvel_sim::State state{std::chrono::seconds(0)};
    quorvel_sim::AutoResponder responder{state};
    std::mutex mutex;
    std::condition_variable changed;
    int posts = 0;
    std::string ann, bot, pal, chat;
};

TEST_F(ChatAutoReplyTest, AMemberAnswersOthersInTheChatButNeverItself) {
    // The count goes like this: Ann's message is 1 and the bot's answer 2, then the bot's own
    // message is 3, Pal's is 4, and the answer to Pal is 5.
    responder.enableInChat(chat, bot, {std::chrono::milliseconds(0), 0});
    say(ann, "hi all");
    ASSERT_TRUE(awaitPosts(2));
    say(bot, "I talk too");  // the bot's own words get no answer
    say(pal, "me too");
    ASSERT_TRUE(awaitPosts(5));
    responder.stop();

    std::vector<std::pair<std::string, std::string>> said;
    for (const auto& m : state.messages(ann, chat)) {
        // Only USER messages are compared, so other message types stored in the chat do not change
        // the expected list.
        if (m.type == "USER")
            said.emplace_back(m.authorId, m.text);
    }
    EXPECT_EQ(said,
              (std::vector<std::pair<std::string, std::string>>{{ann, "hi all"},
                                                                {bot, "You said: \"hi all\""},
                                                                {bot, "I talk too"},
                                                                {pal, "me too"},
                                                                {bot, "You said: \"me too\""}}));
}

// Loading the demo data lists the odd chat for the demo user with its fixed id and topic, as a
// chat, and puts the responding chat among the chat responder user's conversations.
TEST(DemoData, HasAnsweringRoomAndAnAwkwardChat) {
    quorvel_sim::State state{std::chrono::seconds(0)};
    quorvel_sim::AutoResponder responder{state};
    const quorvel_sim::DemoIds ids =
        quorvel_sim::loadDemoData(state, responder, std::chrono::milliseconds(0));
    EXPECT_EQ(ids.oddChatId, quorvel_sim::kDemoOddChatId);
    bool awkwardListed = false;
    for (const auto& view : state.conversations(ids.demoUid, 100)) {
        if (view.id == ids.oddChatId) {
            awkwardListed = true;
            EXPECT_EQ(view.topic, quorvel_sim::kDemoOddChatTopic);
            EXPECT_TRUE(view.isChat);
        }
    }
    EXPECT_TRUE(awkwardListed);
    const auto hike = state.conversations(ids.chatResponderUid, 100);
    EXPECT_TRUE(std::any_of(hike.begin(), hike.end(),
                            [&](const auto& view) { return view.id == ids.chatId; }));
}

}  // namespace
}  // namespace sim_test
