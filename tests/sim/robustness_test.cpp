// Bad input gets an error answer and leaves the service working; concurrent
// clients see consistent state.

#include <thread>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

// RobustnessTest adds nothing to SimFixture.
class RobustnessTest : public SimFixture {};

// Each bad request must get an HTTP answer with the expected status and error code, and a normal
// call right after it must still succeed.
TEST_F(RobustnessTest, BadRequestsGetErrorAnswers) {
    Session alice = client->login("alice", "alice-pw");
    // Adds application_key, format, session_key and a sig over all the others, so that a case
    // fails for its intended fault and not for a bad signature.
    auto signedQuery = [&](Params p) {
        p["application_key"] = client->appKey();
        p["format"] = "json";
        p["session_key"] = alice.key;
        p["sig"] = signParams(p, alice.secret);
        return formEncode({p.begin(), p.end()});
    };
    const std::string api = "https://apis.quorvel.example/";
    const std::string form = "application/x-www-form-urlencoded";
    auto [badMultipart, badMultipartType] =
        multipartBody("pic1", "a.png", "image/png", "\x89PNG\r\n\x1A\n");
    // The changed boundary no longer matches the one the body uses.
    badMultipartType += "x";  // boundary that the body does not use
    struct Case {
        const char* what;
        std::string method;
        std::string url;
        std::string body;
        std::vector<Header> headers;
        long expectedStatus;
        int expectedCode;
    };
    // Bad parameters answer 200 with code 100. An unknown path or host gives 404 with code 3, an
    // oversized body 413, and control without a token 403 with code 10. The duplicate "a" is
    // appended after signing.
    const std::vector<Case> cases = {
        {"broken percent escape",
         "GET",
         api + "api/friends/get?a=%zz&" + signedQuery({}),
         "",
         {},
         200,
         100},
        {"invalid UTF-8",
         "GET",
         api + "api/friends/get?" + signedQuery({{"t", "\xFF"}}),
         "",
         {},
         200,
         100},
        {"duplicate parameter",
         "GET",
         api + "api/friends/get?" + signedQuery({{"a", "1"}}) + "&a=1",
         "",
         {},
         200,
         100},
        {"unknown API path", "GET", api + "api/friends/delete?" + signedQuery({}), "", {}, 404, 3},
        {"unknown host", "GET", "https://localhost/api/friends/get", "", {}, 404, 3},
        {"JSON body",
         "POST",
         api + "api/friends/get",
         "{}",
         {{"Content-Type", "application/json"}},
         200,
         100},
        {"API body over 1 MiB",
         "POST",
         api + "api/friends/get",
         signedQuery({{"pad", std::string(1024 * 1024, 'x')}}),
         {{"Content-Type", form}},
         413,
         100},
        {"methods not JSON",
         "GET",
         api + "api/batch/execute?" + signedQuery({{"methods", "[{\"method\":"}}),
         "",
         {},
         200,
         100},
        {"attachments not JSON",
         "POST",
         api + "api/messagesV2/send",
         signedQuery({{"cnv_id", kPrivateWithBob}, {"attachments", "{oops"}}),
         {{"Content-Type", form}},
         200,
         100},
        {"uids not numbers",
         "GET",
         api + "api/users/getInfo?" + signedQuery({{"uids", "1,x"}}),
         "",
         {},
         200,
         100},
        {"multipart with a wrong boundary",
         "POST",
         "https://upload.quorvel.example/upload/x",
         badMultipart,
         {{"Content-Type", badMultipartType}},
         400,
         100},
        {"upload over 16 MiB",
         "POST",
         "https://upload.quorvel.example/upload/x",
         std::string(17 * 1024 * 1024 + 10, 'x'),
         {{"Content-Type", "multipart/form-data; boundary=b"}},
         413,
         100},
        {"control without token", "GET", api + "_control/requests", "", {}, 403, 10},
        {"control with a bad body",
         "POST",
         api + "_control/users",
         "[1,2",
         {{"X-Control-Token", server->controlToken()}},
         400,
         100},
    };
    for (const auto& c : cases) {
        HttpResult result = client->request(c.method, c.url, c.body, c.headers);
        // CURLE_OK means every bad request got an answer and not a dropped connection.
        EXPECT_EQ(result.curl, CURLE_OK) << c.what;
        EXPECT_EQ(result.status, c.expectedStatus) << c.what << ": " << result.body;
        EXPECT_EQ(errorCode(result), c.expectedCode) << c.what << ": " << result.body;
        EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 0)
            << "still serving after: " << c.what;
    }
}

// Four threads with their own clients: even threads send as Alice to Bob and odd ones as Bob to
// Alice, all into one conversation. With distinct uuids "t-i", none are merged, giving 4 × 15 = 60
// messages.
TEST_F(RobustnessTest, ConcurrentClientsSeeEveryMessage) {
    constexpr int kThreads = 4;
    constexpr int kMessages = 15;
    std::vector<std::thread> threads;
    // Atomic because every thread may increment it.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SimClient own(*server);
            Session session = t % 2 == 0 ? own.login("alice", "alice-pw")
                                         : own.login("bob@example.org", "bob-pw");
            const char* to = t % 2 == 0 ? kPrivateWithBob : kPrivateWithAlice;
            for (int i = 0; i < kMessages; ++i) {
                auto reply = own.call(session, "api/messagesV2/send",
                                      {{"cnv_id", to},
                                       {"text", std::to_string(t) + "/" + std::to_string(i)},
                                       {"uuid", std::to_string(t) + "-" + std::to_string(i)}})
                                 .json();
                if (!reply.contains("message_id")) {
                    ++failures;
                }
                // Reads between the sends, so that writes and reads of the same conversation
                // overlap across threads.
                own.call(session, "api/messagesV2/getList", {});
                own.batch(session, fetchMethods(to));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(state().messages(kAliceUid, kPrivateWithBob).size(),
              static_cast<std::size_t>(kThreads * kMessages));
}

}  // namespace
}  // namespace sim_test
