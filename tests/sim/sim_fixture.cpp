/*
 * Helpers and a gtest fixture for the simulator tests. fetchMethods builds a two-method batch
 * text: the first method gets a conversation's messages, and the second takes their attachment ids
 * to look up photo addresses. multipartBody builds a body holding one file. SetUp starts a fresh
 * simulator using the options() hook, wraps it in a client, adds three users whose returned ids
 * must equal the fixed constants in order, and makes the first user a friend of the other two;
 * TearDown stops the server. errorCode and listEntry read replies that come through that client.
 */
#include "tests/sim/sim_fixture.h"

namespace sim_test {

std::string fetchMethods(const std::string& conversationId, bool markAsRead, int count) {
    // count and mark_as_read go out as quoted strings. The second method lists no ids of its own:
    // it names the first method's attachment_ids as its supplier.
    return R"([{"method":"messagesV2.getMessages","params":{"cnv_id":")" + conversationId +
           R"(","direction":"Forward","anchor":"U","frmt":"PLAIN_EXT_SMILES","count":")" +
           std::to_string(count) + R"(","mark_as_read":")" + (markAsRead ? "true" : "false") +
           R"(","fields":"message.attachments,message.ID,message.TYPE,message.AUTHOR_ID,)"
           R"(message.TIME,message.TIME_MS,message.TEXT,message.DATE,message.DATE_MS,)"
           R"(message.REPLY_TO_MSG_ID"}},{"method":"messagesV2.getAttachedResources","params":)"
           R"({"attach_ids":{"supplier":"messagesV2.getMessages.attachment_ids"},)"
           R"("fields":"attachment_photo.pic640x480,attachment_photo.pic1024max"}}])";
}

std::pair<std::string, std::string> multipartBody(const std::string& field,
                                                  const std::string& filename,
                                                  const std::string& contentType,
                                                  const std::string& bytes) {
    // The file bytes must not contain this boundary, or the part would end early.
    const std::string boundary = "----VeltranaQuorvel0123456789abcdef0123456789abcdef";
    std::string body = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" +
                       field + "\"; filename=\"" + filename + "\"\r\n" +
                       "Content-Type: " + contentType + "\r\n\r\n" + bytes + "\r\n--" + boundary +
                       "--\r\n";
    // The body comes first; the second value is the Content-Type header, which carries the same
    // boundary.
    return {body, "multipart/form-data; boundary=" + boundary};
}

void SimFixture::SetUp() {
    server = quorvel_sim::Server::start(options());
    client = std::make_unique<SimClient>(*server);
    auto& s = server->state();
    // addUser hands out ids in turn, so each ASSERT_EQ checks that this call got the next fixed
    // id. A fatal failure here makes gtest skip the test body.
    ASSERT_EQ(s.addUser({"", {"alice@example.org", "alice"}, "alice-pw", "Alice", "Archer", "web"}),
              kAliceUid);
    ASSERT_EQ(s.addUser({"", {"bob@example.org"}, "bob-pw", "Bob", "Baker", ""}), kBobUid);
    ASSERT_EQ(s.addUser({"", {"carol@example.org"}, "carol-pw", "Carol", "", "mobile"}), kCarolUid);
    // Bob and Carol are each friends of Alice only, not of each other.
    s.addFriendship(kAliceUid, kBobUid);
    s.addFriendship(kAliceUid, kCarolUid);
}

void SimFixture::TearDown() {
    server->stop();
}

int SimFixture::errorCode(const HttpResult& result) {
    auto reply = result.json();
    // A reply that is not an object, or has no error_code, counts as 0.
    if (!reply.is_object() || !reply.contains("error_code")) {
        return 0;
    }
    return reply["error_code"].get<int>();
}

nlohmann::json SimFixture::listEntry(const Session& session, const std::string& id) const {
    auto reply = client
                     ->call(session, "api/messagesV2/getList",
                            {{"fields", "conversation.*"}, {"count", "50"}})
                     .json();
    // Only the first 50 conversations come back, so an id past them gives null, as if it were
    // absent.
    for (const auto& entry : reply["conversation"]) {
        if (entry["id"] == id) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace sim_test
