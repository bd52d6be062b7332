// Conversations as clients see them: private ids naming the other user, the
// list, read state, the batch with its supplier, sending and photos.

#include <algorithm>

#include "sim/image.h"
#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using nlohmann::json;

// MessagesTest adds sendText on top of SimFixture.
class MessagesTest : public SimFixture {
  protected:
    // Sends text to conversationId through api/messagesV2/send, and adds uuid only when one is
    // given. It returns the reply's message_id, or an empty string when the reply has none, which
    // is how callers see a refused send.
    std::string sendText(const Session& from, const std::string& conversationId,
                         const std::string& text, const std::string& uuid = {}) {
        Params params{{"cnv_id", conversationId}, {"text", text}};
        if (!uuid.empty()) {
            params["uuid"] = uuid;
        }
        auto reply = client->call(from, "api/messagesV2/send", params).json();
        return reply.value("message_id", std::string{});
    }
};

// A private id names the other user: Alice writes to kPrivateWithBob, and Bob finds the same
// conversation under kPrivateWithAlice.
TEST_F(MessagesTest, PrivateConversationIdNamesTheOtherUser) {
    Session alice = client->login("alice", "alice-pw");
    Session bob = client->login("bob@example.org", "bob-pw");
    ASSERT_FALSE(sendText(alice, kPrivateWithBob, "hello Bob").empty());

    json seenByBob = listEntry(bob, kPrivateWithAlice);
    ASSERT_TRUE(seenByBob.is_object()) << "Bob sees the conversation under Alice's id";
    EXPECT_EQ(seenByBob["type"], "PRIVATE");
    EXPECT_EQ(seenByBob["new_msgs_count"], 1);
    // A private conversation carries no topic.
    EXPECT_FALSE(seenByBob.contains("topic"));
    std::vector<std::string> ids;
    for (const auto& p : seenByBob["participant"]) {
        ids.push_back(p["id"]);
    }
    // Sorting makes the check ignore participant order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{kAliceUid, kBobUid}));
    EXPECT_TRUE(listEntry(alice, kPrivateWithBob).is_object());
    // Alice has no entry under her own id.
    EXPECT_TRUE(listEntry(alice, kPrivateWithAlice).is_null());

    // Bob answers in the conversation he knows as "with Alice".
    ASSERT_FALSE(sendText(bob, kPrivateWithAlice, "hi Alice").empty());
    // Both messages land in the one conversation.
    EXPECT_EQ(state().messages(kAliceUid, kPrivateWithBob).size(), 2u);

    struct Refused {
        const char* what;
        std::string conversationId;
    };
    // Every listed id is refused with code 300 when used for sending; each label says why.
    const Refused refused[] = {
        {"with oneself", kPrivateWithAlice},
        {"unknown user", "UFJJVkFURTo5OTk5"},  // PRIVATE:9999
        {"padding left out", "UFJJVkFURToxMjM"},
        {"unknown chat", "Q0hBVDox"},
    };
    for (const auto& r : refused) {
        auto reply = client->call(alice, "api/messagesV2/send",
                                  {{"cnv_id", r.conversationId}, {"text", "x"}});
        EXPECT_EQ(errorCode(reply), 300) << r.what;
    }
}

TEST_F(MessagesTest, ListIsNewestFirstAndCapped) {
    Session alice = client->login("alice", "alice-pw");
    // Bob creates the chat with Alice and Carol as members, so it has three participants.
    std::string chat = state().createGroupChat(kBobUid, "Trip", {kAliceUid, kCarolUid});
    sendText(alice, kPrivateWithBob, "older");
    quorvel_sim::PostSpec post;
    post.author = kCarolUid;
    post.chatId = chat;
    post.text = "newest";
    // Carol posts after Alice's private message, so the chat is the newer of the two.
    state().post(post);

    auto list = client->call(alice, "api/messagesV2/getList", {{"count", "50"}}).json();
    ASSERT_EQ(list["conversation"].size(), 2u);
    EXPECT_EQ(list["conversation"][0]["id"], chat);
    EXPECT_EQ(list["conversation"][0]["type"], "CHAT");
    EXPECT_EQ(list["conversation"][0]["topic"], "Trip");
    EXPECT_EQ(list["conversation"][0]["participant"].size(), 3u);
    EXPECT_EQ(list["conversation"][0]["new_msgs_count"], 1) << "the SYSTEM message is not new";
    // Strictly greater: the newest conversation comes first.
    EXPECT_GT(list["conversation"][0]["last_msg_time_ms"].get<int64_t>(),
              list["conversation"][1]["last_msg_time_ms"].get<int64_t>());
    auto capped = client->call(alice, "api/messagesV2/getList", {{"count", "1"}}).json();
    EXPECT_EQ(capped["conversation"].size(), 1u);
    // A count of 0 is refused with code 100 rather than giving an empty list.
    EXPECT_EQ(errorCode(client->call(alice, "api/messagesV2/getList", {{"count", "0"}})), 100);
}

// A user's new count drops only on that user's own read or write, never on the other side's.
TEST_F(MessagesTest, MarkAsReadClearsOnlyTheReadersCount) {
    Session alice = client->login("alice", "alice-pw");
    Session bob = client->login("bob@example.org", "bob-pw");
    sendText(alice, kPrivateWithBob, "one");
    sendText(alice, kPrivateWithBob, "two");
    EXPECT_EQ(listEntry(bob, kPrivateWithAlice)["new_msgs_count"], 2);
    // Alice's own messages never count as new for her.
    EXPECT_EQ(listEntry(alice, kPrivateWithBob)["new_msgs_count"], 0) << "own messages";

    // With false, the batch fetches the messages without marking them read, so the count stays at
    // 2.
    client->batch(bob, fetchMethods(kPrivateWithAlice, false));
    EXPECT_EQ(listEntry(bob, kPrivateWithAlice)["new_msgs_count"], 2);
    // With true, the same fetch marks them read.
    client->batch(bob, fetchMethods(kPrivateWithAlice, true, 1));
    EXPECT_EQ(listEntry(bob, kPrivateWithAlice)["new_msgs_count"], 0);

    sendText(alice, kPrivateWithBob, "three");
    EXPECT_EQ(listEntry(bob, kPrivateWithAlice)["new_msgs_count"], 1);
    // Bob writing clears his own count, while Alice's count rises by one.
    sendText(bob, kPrivateWithAlice, "answer");
    EXPECT_EQ(listEntry(bob, kPrivateWithAlice)["new_msgs_count"], 0) << "writing reads";
    EXPECT_EQ(listEntry(alice, kPrivateWithBob)["new_msgs_count"], 1);
}

TEST_F(MessagesTest, BatchFeedsAttachmentIdsIntoResources) {
    // Two distinct pictures of different sizes, so that each fetch below can be matched to its
    // bytes.
    const std::string big = quorvel_sim::makePng(64, 48, 1);
    const std::string small = quorvel_sim::makePng(32, 24, 2);
    quorvel_sim::PostSpec post;
    post.author = kAliceUid;
    post.peer = kBobUid;
    post.text = "two photos and a sticker";
    // The bool marks a photo as large, and only the large one gets a pic1024max address below.
    post.photos = {{big, true}, {small, false}};
    // The sticker adds a third attachment without a picture.
    post.otherAttachments = {"STICKER"};
    quorvel_sim::PostedMessage posted = state().post(post);
    ASSERT_EQ(posted.attachmentIds.size(), 3u);
    EXPECT_EQ(posted.conversationId, kPrivateWithBob);

    Session bob = client->login("bob@example.org", "bob-pw");
    // One batch call answers both getMessages and getAttachedResources. Each reply sits under the
    // method name, with the dot turned into an underscore and _response added.
    HttpResult result =
        client->call(bob, "api/batch/execute", {{"methods", fetchMethods(kPrivateWithAlice)}});
    json reply = result.json();
    ASSERT_EQ(errorCode(result), 0) << result.body;
    const json& messages = reply["messagesV2_getMessages_response"]["message"];
    ASSERT_EQ(messages.size(), 1u);
    const json& message = messages[0];
    EXPECT_EQ(message["id"], posted.messageId);
    EXPECT_EQ(message["author_id"], kAliceUid);
    EXPECT_EQ(message["type"], "USER");
    EXPECT_EQ(message["text"], "two photos and a sticker");
    EXPECT_TRUE(message["date_ms"].is_number_integer());
    ASSERT_EQ(message["attachments"].size(), 3u);
    // A photo attachment in the message carries only its type and id.
    EXPECT_EQ(message["attachments"][0],
              (json{{"type", "PHOTO"}, {"id", posted.attachmentIds[0]}}));
    EXPECT_EQ(message["attachments"][2]["type"], "STICKER");
    // Ids are text above 2^53, so that no double can hold them.
    for (const std::string& id : {posted.messageId, posted.attachmentIds[0]}) {
        EXPECT_GT(std::stoull(id), 1ULL << 53) << id;
        // Each id appears in quotes in the raw body, so it is sent as a JSON string and not as a
        // number.
        EXPECT_NE(result.body.find("\"" + id + "\""), std::string::npos) << id;
    }

    const json& resources = reply["messagesV2_getAttachedResources_response"]["attachments"];
    // Resources keep attachment order, and skip the attachment that has no picture.
    ASSERT_EQ(resources.size(), 2u) << "the sticker has no picture";
    EXPECT_EQ(resources[0]["id"], posted.attachmentIds[0]);
    std::string smallUrl = resources[0]["pic640x480"];
    std::string largeUrl = resources[0]["pic1024max"];
    // pic640x480 uses http and pic1024max uses https.
    EXPECT_EQ(smallUrl.rfind("http://pics.quorvel.example/", 0), 0u) << smallUrl;
    EXPECT_EQ(largeUrl.rfind("https://pics.quorvel.example/", 0), 0u) << largeUrl;
    EXPECT_EQ(resources[1]["id"], posted.attachmentIds[1]);
    EXPECT_FALSE(resources[1].contains("pic1024max"));

    HttpResult picture = client->request("GET", largeUrl);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/png");
    EXPECT_EQ(picture.body, big);
    std::string smallAsHttps = "https://" + resources[1]["pic640x480"].get<std::string>().substr(7);
    EXPECT_EQ(client->request("GET", smallAsHttps).body, small);
    // A photo id that is not known answers 404.
    EXPECT_EQ(client->request("GET", "https://pics.quorvel.example/getImage?photoId=1").status,
              404);

    // Carol cannot even name Alice and Bob's conversation: for her the id
    // names her own (empty) one with Alice. Nor does she get the addresses.
    Session carol = client->login("carol@example.org", "carol-pw");
    auto carolsView = client->batch(carol, fetchMethods(kPrivateWithAlice));
    EXPECT_EQ(carolsView["messagesV2_getMessages_response"]["message"].size(), 0u) << carolsView;
    // Even naming the attachment id outright gives Carol nothing.
    auto explicitIds = client->batch(
        carol, R"([{"method":"messagesV2.getAttachedResources","params":{"attach_ids":")" +
                   posted.attachmentIds[0] + R"("}}])");
    EXPECT_EQ(explicitIds["messagesV2_getAttachedResources_response"]["attachments"].size(), 0u);
    // A conversation id that is not known fails the whole batch with code 300.
    EXPECT_EQ(errorCode(client->call(carol, "api/batch/execute",
                                     {{"methods", fetchMethods("Q0hBVDox")}})),
              300);
}

// A batch that cannot be run as written gets an error code and does not run in part.
TEST_F(MessagesTest, BatchRefusesWhatItCannotChain) {
    Session bob = client->login("bob@example.org", "bob-pw");
    struct Case {
        const char* what;
        std::string methods;
        int expectedCode;
    };
    // A supplier must point at a call made earlier in the same batch. An unknown method gives 3,
    // and every malformed batch gives 100.
    const Case cases[] = {
        {"supplier without an earlier call",
         R"([{"method":"messagesV2.getAttachedResources","params":{"attach_ids":)"
         R"({"supplier":"messagesV2.getMessages.attachment_ids"}}}])",
         100},
        {"unknown method", R"([{"method":"messagesV2.deleteAll","params":{}}])", 3},
        {"not an array", R"({"method":"messagesV2.getMessages"})", 100},
        {"not JSON", "[{", 100},
        {"empty", "[]", 100},
        {"call without method", R"([{"params":{}}])", 100},
    };
    for (const auto& c : cases) {
        HttpResult result = client->call(bob, "api/batch/execute", {{"methods", c.methods}});
        EXPECT_EQ(errorCode(result), c.expectedCode) << c.what << ": " << result.body;
    }
}

// count limits the number of messages, and fields limits the keys of each one.
TEST_F(MessagesTest, GetMessagesGivesTheNewestFirstWithTheFieldsAsked) {
    Session alice = client->login("alice", "alice-pw");
    for (const char* text : {"m1", "m2", "m3"}) {
        sendText(alice, kPrivateWithBob, text);
    }
    auto reply =
        client->batch(alice, R"([{"method":"messagesV2.getMessages","params":{"cnv_id":")" +
                                 std::string(kPrivateWithBob) +
                                 R"(","count":"2","fields":"message.ID,message.TEXT"}}])");
    const json& messages = reply["messagesV2_getMessages_response"]["message"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["text"], "m3");
    EXPECT_EQ(messages[1]["text"], "m2");
    // Two requested fields give exactly two keys.
    EXPECT_EQ(messages[0].size(), 2u) << messages[0];
}

// A repeated uuid returns the first message_id and stores nothing new. A new uuid stores another
// message, so Bob sees two.
TEST_F(MessagesTest, SendIsIdempotentOnUuid) {
    Session alice = client->login("alice", "alice-pw");
    std::string first =
        sendText(alice, kPrivateWithBob, "once", "0123456789abcdef0123456789abcdef");
    std::string again =
        sendText(alice, kPrivateWithBob, "once", "0123456789abcdef0123456789abcdef");
    std::string other =
        sendText(alice, kPrivateWithBob, "once", "fedcba9876543210fedcba9876543210");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(state().messages(kBobUid, kPrivateWithAlice).size(), 2u);
    // A send with neither text nor attachment is refused with code 100.
    EXPECT_EQ(errorCode(client->call(alice, "api/messagesV2/send", {{"cnv_id", kPrivateWithBob}})),
              100)
        << "no text and no photo";
}

TEST_F(MessagesTest, UploadedPhotoTravelsWithTheMessage) {
    Session alice = client->login("alice", "alice-pw");
    // Each call asks for a fresh upload address, because an address serves only once.
    auto uploadUrl = [&] {
        return client->call(alice, "api/photosV2/getUploadUrl", {})
            .json()["upload_url"]
            .get<std::string>();
    };
    std::string url = uploadUrl();
    ASSERT_EQ(url.rfind("https://upload.quorvel.example/", 0), 0u) << url;
    const std::string png = quorvel_sim::makePng(40, 30, 5);
    auto [body, contentType] = multipartBody("pic1", "holiday.png", "image/png", png);
    HttpResult upload = client->request("POST", url, body, {{"Content-Type", contentType}});
    ASSERT_EQ(upload.status, 200) << upload.body;
    const json uploaded = upload.json();
    const json& photos = uploaded["photos"];
    ASSERT_EQ(photos.size(), 1u);
    // photos is read as an object, and the token comes from its first value.
    std::string token = photos.begin().value()["token"];

    EXPECT_EQ(client->request("POST", url, body, {{"Content-Type", contentType}}).status, 404)
        << "an upload address serves once";

    std::string attachments =
        R"({"attachments":[{"type":"UPLOADED_PHOTO","token":")" + token + R"("}]})";
    auto sent = client
                    ->call(alice, "api/messagesV2/send",
                           {{"cnv_id", kPrivateWithBob},
                            {"text", ""},
                            {"attachments", attachments},
                            {"uuid", "aa"}})
                    .json();
    ASSERT_TRUE(sent.contains("message_id")) << sent;
    auto messages = state().messages(kBobUid, kPrivateWithAlice);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].attachments.size(), 1u);
    EXPECT_EQ(messages[0].attachments[0].type, "PHOTO");
    auto picture = state().picture(messages[0].attachments[0].id);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bytes, png);

    // Sending the same token a second time is refused with code 300.
    EXPECT_EQ(errorCode(client->call(alice, "api/messagesV2/send",
                                     {{"cnv_id", kPrivateWithBob}, {"attachments", attachments}})),
              300)
        << "a token serves once";

    // The declared type is image/png, but content that is not a picture gets 400.
    auto [textBody, textType] = multipartBody("pic1", "notes.txt", "image/png", "just text");
    EXPECT_EQ(client->request("POST", uploadUrl(), textBody, {{"Content-Type", textType}}).status,
              400);
    // A file sent under any field name other than pic1 gets 400.
    auto [otherField, otherType] = multipartBody("file", "a.png", "image/png", png);
    EXPECT_EQ(
        client->request("POST", uploadUrl(), otherField, {{"Content-Type", otherType}}).status,
        400);
}

}  // namespace
}  // namespace sim_test
