// CallApi and CallBatch against a scripted transport.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "api/fixed_values.h"
#include "api/signing.h"
#include "tests/api/api_fixture.h"

namespace {

using runtime::testing::FormFields;
using runtime::testing::RecordedRequest;

// The signature a request carries must match its decoded (raw) parameters.
void ExpectSignedWith(const RecordedRequest& request, const std::string& secret) {
    // params() gives decoded values, so the signature is recomputed over the raw values, with
    // everything except sig included.
    FormFields fields = request.params();
    ASSERT_TRUE(fields.count("sig"));
    const std::string sig = fields["sig"];
    fields.erase("sig");
    EXPECT_EQ(sig, SignParams(ApiParams(fields.begin(), fields.end()), secret));
}

class CallApiTest : public ApiFixture {};

// The caller passes its own format and application_key. The sent request must carry json and the
// plugin's key instead, while the caller's map keeps its values. The request is a GET with an
// empty body and a 40000 ms timeout.
TEST_F(CallApiTest, SessionRequestIsCompletedSignedAndSentAsGet) {
    setSession("SK1", "SS1");
    http.on("api/friends/get").reply(200, "{}");
    const ApiParams caller{{"format", "xml"}, {"application_key", "theirs"}, {"count", "5"}};

    const ApiReply reply = account.CallApi("api/friends/get", caller, false);

    EXPECT_EQ(reply.code, kApiOk);
    EXPECT_EQ(caller.at("format"), "xml");  // the caller's map is untouched
    const auto requests = http.requestsTo("api/friends/get");
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, http::kGet);
    EXPECT_EQ(r.flags, http::kApiFlags);
    EXPECT_EQ(r.timeoutMs, 40000);
    // rfind with position 0 is a prefix test: it returns 0 only when the URL starts with the base
    // URL and method.
    EXPECT_EQ(r.url.rfind(std::string(apiBaseUrl()) + "api/friends/get?", 0), 0u) << r.url;
    EXPECT_EQ(r.header("User-Agent"), userAgentText());
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_TRUE(r.body.empty());
    const FormFields params = r.params();
    EXPECT_EQ(params.at("format"), "json");
    EXPECT_EQ(params.at("application_key"), applicationKey());
    EXPECT_EQ(params.at("session_key"), "SK1");
    EXPECT_EQ(params.at("count"), "5");
    ExpectSignedWith(r, "SS1");
}

// A login goes to the base URL even though an API server is set. It is POSTed as a form, carries
// no session_key, and is signed with the application secret rather than the session secret SS1.
TEST_F(CallApiTest, LoginRequestIsPostSignedWithTheApplicationSecretWithoutSessionKey) {
    setSession("SK1", "SS1", "https://apis.quorvel.example/");
    http.on("api/auth/login").reply(200, "{}");

    account.CallApi("api/auth/login", {{"user_name", "ann"}}, true);

    const auto requests = http.requestsTo("api/auth/login");
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, http::kPost);
    EXPECT_EQ(r.flags, http::kLoginFlags);
    EXPECT_EQ(r.url, std::string(apiBaseUrl()) + "api/auth/login");  // never apiServer
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("User-Agent"), userAgentText());
    EXPECT_EQ(r.params().count("session_key"), 0u);
    ExpectSignedWith(r, applicationSecret());
}

// Encoded query lengths of 999 go as GET, while 1000 and 1001 go as POST, so the switch happens at
// 1000. The base length is measured with z empty, and the test assumes the rest of the query, sig
// included, keeps that length.
TEST_F(CallApiTest, MethodFollowsTheEncodedQueryLength) {
    setSession("SK1", "SS1");
    http.on("api/x").reply(200, "{}");
    // Measure the query without filler; every unreserved filler byte adds one.
    account.CallApi("api/x", {{"z", ""}}, false);
    const std::string url = http.requestsTo("api/x").at(0).url;
    const std::size_t base_length = url.size() - url.find('?') - 1;
    http.clearRequests();

    struct Case {
        std::size_t length;
        int method;
    };
    for (const Case c : {Case{999, http::kGet}, Case{1000, http::kPost}, Case{1001, http::kPost}}) {
        SCOPED_TRACE(c.length);
        http.clearRequests();
        // Each filler 'a' is unreserved and encodes as one character. For example, with a base
        // length of 150, the case for 1000 adds 850 of them.
        account.CallApi("api/x", {{"z", std::string(c.length - base_length, 'a')}}, false);
        const RecordedRequest r = http.requestsTo("api/x").at(0);
        EXPECT_EQ(r.method, c.method);
        if (c.method == http::kGet) {
            EXPECT_EQ(r.url.size() - r.url.find('?') - 1, c.length);
        } else {
            // In the POST case the same encoded form moves into the body and the URL loses its
            // query.
            EXPECT_EQ(r.body.size(), c.length);
            EXPECT_EQ(r.url.find('?'), std::string::npos);
            EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
}

// The value mixes form delimiters, spaces, non-ASCII bytes and JSON punctuation. Each is
// percent-encoded on the wire, with space as %20 rather than '+', while the signature still
// matches the decoded value.
TEST_F(CallApiTest, RawValuesAreSignedAndEncodedValuesSent) {
    setSession("SK1", "SS1");
    http.on("api/x").reply(200, "{}");
    const std::string value = "a&b=c d \xc3\xa4 {\"k\":[1]}";

    account.CallApi("api/x", {{"text", value}}, false);

    const RecordedRequest r = http.requestsTo("api/x").at(0);
    EXPECT_NE(r.url.find("text=a%26b%3Dc%20d%20%C3%A4%20%7B%22k%22%3A%5B1%5D%7D"),
              std::string::npos)
        << r.url;
    EXPECT_EQ(r.params().at("text"), value);
    ExpectSignedWith(r, "SS1");
}

// url is sent but left out of the signature, so the expected sig is computed with both sig and url
// removed.
TEST_F(CallApiTest, UrlParameterIsSentButNotSigned) {
    setSession("SK1", "SS1");
    http.on("api/x").reply(200, "{}");

    account.CallApi("api/x", {{"url", "https://x.example/p"}}, false);

    FormFields fields = http.requestsTo("api/x").at(0).params();
    EXPECT_EQ(fields.at("url"), "https://x.example/p");
    const std::string sig = fields.at("sig");
    fields.erase("sig");
    fields.erase("url");
    EXPECT_EQ(sig, SignParams(ApiParams(fields.begin(), fields.end()), "SS1"));
}

// The catch-all rule answers both requests. An empty apiServer sends session calls to the base
// URL, and a set one replaces it.
TEST_F(CallApiTest, SessionRequestGoesToTheApiServerWhenOneIsKnown) {
    http.on([](const RecordedRequest&) { return true; }).reply(200, "{}");
    setSession("SK1", "SS1", "");
    account.CallApi("api/friends/get", {}, false);
    setSession("SK1", "SS1", "https://apis.quorvel.example/");
    account.CallApi("api/friends/get", {}, false);

    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url.rfind(std::string(apiBaseUrl()) + "api/friends/get?", 0), 0u);
    EXPECT_EQ(requests[1].url.rfind("https://apis.quorvel.example/api/friends/get?", 0), 0u);
}

// A missing reply or a non-JSON body gives -1. A present error_code, even 0, gives that code and
// error_msg and logs "<method> failed: <code> <text>". A null or absent error_code gives 0, empty
// text and no log, even with HTTP 500, so the status only shows up when the body is not JSON.
TEST_F(CallApiTest, RepliesBecomeOneCodeAndText) {
    struct Case {
        const char* name;
        int status;
        const char* body;  // nullptr: no reply at all
        int code;
        const char* text;
        const char* log;  // expected log line, or nullptr for none
    };
    const Case cases[] = {
        {"no reply", 0, nullptr, -1, "no connection", nullptr},
        {"html error page", 502, "<html><body>Bad gateway</body></html>", -1,
         "HTTP 502, unparseable reply", nullptr},
        {"service error", 200, R"({"error_code":102,"error_msg":"Session expired"})", 102,
         "Session expired", "api/x failed: 102 Session expired"},
        {"error code zero", 200, R"({"error_code":0,"error_msg":"odd"})", 0, "odd",
         "api/x failed: 0 odd"},
        {"error without text", 400, R"({"error_code":5})", 5, "", "api/x failed: 5 "},
        {"null error code", 200, R"({"error_code":null,"a":1})", 0, "", nullptr},
        {"json with http error", 500, R"({"a":1})", 0, "", nullptr},
    };
    setSession("SK1", "SS1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::testing::ScriptedHttp::Rule& rule = http.on("api/x");
        if (c.body == nullptr) {
            rule.noReply();
        } else {
            rule.reply(c.status, c.body);
        }
        // The log is cleared so that logCount sees only this case's lines.
        host.clearLog();

        const ApiReply reply = account.CallApi("api/x", {}, false);

        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(host.logCount("failed:"), c.log ? 1u : 0u);
        if (c.log != nullptr) {
            EXPECT_TRUE(host.logContains(c.log));
        }
    }
}

// The root is an empty object rather than null, so callers can index it and find no fields.
TEST_F(CallApiTest, NoReplyGivesAnEmptyObjectRoot) {
    http.on("api/x").noReply();
    const ApiReply reply = account.CallApi("api/x", {}, false);
    EXPECT_EQ(reply.root.type(), JsonType::Object);
    EXPECT_EQ(reply.root.size(), 0u);
}

// A top-level array is wrapped as the single key "items", and its numbers read back as text, so 7
// becomes "7".
TEST_F(CallApiTest, TopLevelArrayIsWrappedUnderItems) {
    http.on("api/friends/get").reply(200, R"(["5",7,"9"])");

    const ApiReply reply = account.CallApi("api/friends/get", {}, false);

    EXPECT_EQ(reply.code, kApiOk);
    ASSERT_EQ(reply.root.type(), JsonType::Object);
    EXPECT_EQ(reply.root.size(), 1u);
    const auto items = reply.root["items"].children();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].asText(), "5");
    EXPECT_EQ(items[1].asText(), "7");
    EXPECT_EQ(items[2].asText(), "9");
}

// CallBatch sends the methods string unchanged as its only caller parameter. It goes to
// api/batch/execute as a session request, with session_key set and signed with the session secret.
TEST_F(CallApiTest, BatchSendsMethodsToBatchExecuteAsSessionRequest) {
    setSession("SK1", "SS1");
    http.on("api/batch/execute").reply(200, R"({"r":1})");
    const std::string methods = R"([{"method":"m","params":{}}])";

    const ApiReply reply = account.CallBatch(methods);

    EXPECT_EQ(reply.code, kApiOk);
    const RecordedRequest r = http.requestsTo("api/batch/execute").at(0);
    EXPECT_EQ(callerParams(r), (FormFields{{"methods", methods}}));
    EXPECT_EQ(r.params().at("session_key"), "SK1");
    ExpectSignedWith(r, "SS1");
}

// The scripted reply runs while CallApi waits on the transport, and it takes the session lock on
// another thread. If CallApi held the lock, that thread would block until kDeadlockGuard ran out.
TEST_F(CallApiTest, NoLockIsHeldWhileTheRequestIsInFlight) {
    setSession("SK1", "SS1");
    http.on("api/x").respond([this](const RecordedRequest&) -> std::optional<HttpReply> {
        // Another thread must get the session lock while this request runs.
        auto locked = std::async(std::launch::async, [this] {
            HostLockGuard guard(account.sessionLock);
            return true;
        });
        if (locked.wait_for(runtime::testing::kDeadlockGuard) != std::future_status::ready) {
            ADD_FAILURE() << "session lock held during the request";
            // The future returned by std::async waits for its thread when it is destroyed, and
            // that thread would stay blocked, so returning normally would hang.
            std::abort();  // the lock is never released: no way to end the test cleanly
        }
        return HttpReply{200, "{}", {}};
    });
    EXPECT_EQ(account.CallApi("api/x", {}, false).code, kApiOk);
}

}  // namespace
