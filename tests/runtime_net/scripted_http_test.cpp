// The scripted transport that plug-in tests drive the host's HTTP with.
#include "runtime/testing/scripted_http.h"

#include <gtest/gtest.h>

#include "runtime/net/net_control.h"

namespace {

using runtime::testing::decodeForm;
using runtime::testing::FormFields;
using runtime::testing::ScriptedHttp;

class ScriptedHttpTest : public testing::Test {
  protected:
    // Pairs with the registration in user_'s initializer, so every test releases the one user it
    // registered.
    ~ScriptedHttpTest() override { runtime::net::releaseConnectionUser(user_); }

    // Every request carries API flags, a 40000 ms timeout and a User-Agent, so tests can check
    // that these are recorded as sent; an empty optional means the scripted transport gave no
    // reply.
    std::optional<HttpReply> send(const std::string& url, int method = http::kGet,
                                  std::string body = {}) {
        HttpRequest request;
        request.method = method;
        request.flags = http::kApiFlags;
        request.url = url;
        request.body = std::move(body);
        request.timeoutMs = 40000;
        request.addHeader("User-Agent", "test agent");
        return executeHttpRequest(user_, request);
    }

    ScriptedHttp http_;
    NetConnection user_ = registerConnectionUser("Scripted", L"Scripted", kNetUserFlags);
};

TEST_F(ScriptedHttpTest, AnswersByPathAndRecordsEverything) {
    http_.on("api/friends/get").reply(200, R"(["5","7"])", {{"X-A", "b"}});
    const auto reply = send("https://api.quorvel.example/api/friends/get?a=1&b=x%20y+z");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"(["5","7"])");
    EXPECT_EQ(reply->headers, (std::vector<std::pair<std::string, std::string>>{{"X-A", "b"}}));

    // Rules and lookups use the path without the query, and requestsTo also takes a leading slash,
    // so 'api/friends/get' and '/api/friends/get' name the same path.
    const auto recorded = http_.requestsTo("/api/friends/get");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].user, user_);
    EXPECT_EQ(recorded[0].method, http::kGet);
    EXPECT_EQ(recorded[0].flags, http::kApiFlags);
    EXPECT_EQ(recorded[0].timeoutMs, 40000);
    // Header names match without regard to case: the request set 'User-Agent'.
    EXPECT_EQ(recorded[0].header("user-agent"), "test agent");
    EXPECT_FALSE(recorded[0].hasHeader("Content-Type"));
    // Both %20 and + decode to a space, so 'x%20y+z' becomes 'x y z'.
    EXPECT_EQ(recorded[0].params(), (FormFields{{"a", "1"}, {"b", "x y z"}}));
}

TEST_F(ScriptedHttpTest, UnmatchedRequestsGetNoReplyAndAreRecorded) {
    EXPECT_FALSE(send("https://api.quorvel.example/api/unknown"));
    ASSERT_EQ(http_.requests().size(), 1u);
    EXPECT_EQ(http_.requests()[0].path(), "api/unknown");
}

TEST_F(ScriptedHttpTest, AnswersComeInOrderAndTheLastRepeats) {
    // Each send takes the next scripted answer, and the last one is reused once it is reached, so
    // the third and fourth sends both get 200.
    http_.on("api/x").noReply().reply(502, "<html>").reply(200, "{}");
    EXPECT_FALSE(send("https://h/api/x"));
    EXPECT_EQ(send("https://h/api/x")->status, 502);
    EXPECT_EQ(send("https://h/api/x")->status, 200);
    EXPECT_EQ(send("https://h/api/x")->status, 200);
}

TEST_F(ScriptedHttpTest, NewestMatchingRuleWins) {
    http_.on("api/x").reply(200, "old");
    EXPECT_EQ(send("https://h/api/x")->body, "old");
    // A second rule for the same path shadows the first from here on.
    http_.on("api/x").reply(200, "new");
    EXPECT_EQ(send("https://h/api/x")->body, "new");
}

TEST_F(ScriptedHttpTest, PredicatesFullAddressesAndResponders) {
    http_.on([](const runtime::testing::RecordedRequest& r) { return r.method == http::kPost; })
        .respond([](const runtime::testing::RecordedRequest& r) {
            return HttpReply{201, "echo " + r.form().at("text"), {}};
        });
    // A rule with a scheme and host matches the full address with the query ignored, and the same
    // path on another host gets no reply; the POST predicate matches on any host, and its
    // responder reads the decoded form, so 'hi%21' becomes 'hi!'.
    http_.on("https://upload.example/put").reply(200, "full address");
    EXPECT_EQ(send("https://h/any", http::kPost, "text=hi%21")->body, "echo hi!");
    EXPECT_EQ(send("https://upload.example/put?sig=1")->body, "full address");
    EXPECT_FALSE(send("https://other.example/put"));
}

TEST(DecodeForm, DecodesEscapesPlusAndOddFields) {
    EXPECT_EQ(
        decodeForm("a=1&b=%5B%22x%22%5D&c=&d&e=a+b&bad=%zz%4&a=2"),
        (FormFields{
            {"a", "2"}, {"b", "[\"x\"]"}, {"c", ""}, {"d", ""}, {"e", "a b"}, {"bad", "%zz%4"}}));
    EXPECT_TRUE(decodeForm("").empty());
}

}  // namespace
