// Fault injection and the request log, which later tests lean on to provoke
// and observe a client's error handling.

#include <functional>
#include <thread>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using quorvel_sim::FaultKind;
using quorvel_sim::FaultSpec;

// FaultsTest adds nothing to SimFixture; each test arms faults through server->faults() and reads
// server->requests().
class FaultsTest : public SimFixture {};

// For every kind, a fault armed for two requests to api/friends/get must spare an unrelated path,
// hit the next two friends calls, and leave the third one normal.
TEST_F(FaultsTest, EachKindHitsTheNextRequestsOfItsPathOnly) {
    Session alice = client->login("alice", "alice-pw");
    // Pairs a fault kind with the check that each faulted answer of that kind must pass.
    struct Case {
        FaultKind kind;
        std::function<void(const HttpResult&)> check;
    };
    const Case cases[] = {
        {FaultKind::Drop,
         [](const HttpResult& r) { EXPECT_FALSE(r.answered()) << r.status << " " << r.body; }},
        {FaultKind::BadGateway,
         [](const HttpResult& r) {
             // BadGateway answers 502 with an HTML body, which does not parse as JSON.
             EXPECT_EQ(r.status, 502);
             EXPECT_EQ(r.contentType, "text/html");
             EXPECT_TRUE(r.json().is_discarded());
         }},
        {FaultKind::NotJson,
         [](const HttpResult& r) {
             // NotJson keeps status 200, so only parsing the body shows the fault.
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.json().is_discarded()) << r.body;
         }},
        {FaultKind::ServiceError,
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 200);
             // ServiceError answers with the code and message taken from the FaultSpec, here 102
             // and PARAM_SESSION_EXPIRED.
             EXPECT_EQ(r.json(), (nlohmann::json{{"error_code", 102},
                                                 {"error_msg", "PARAM_SESSION_EXPIRED"}}));
         }},
        {FaultKind::WrongShape,
         [](const HttpResult& r) {
             // Bob and Carol, as texts in an array, become one-text arrays in an object.
             EXPECT_EQ(r.status, 200);
             // The keys are the array positions as text.
             EXPECT_EQ(r.json(), (nlohmann::json{{"0", {kBobUid}}, {"1", {kCarolUid}}})) << r.body;
         }},
        {FaultKind::Oversized,
         [](const HttpResult& r) {
             // Oversized pads the answer to the size given in the FaultSpec, 4096 bytes, and the
             // body still parses to the normal friend list.
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.body.size(), 4096u);
             EXPECT_EQ(r.json(), (nlohmann::json{kBobUid, kCarolUid}));
         }},
        {FaultKind::Redirect,
         [](const HttpResult& r) {
             // Redirect answers 302 with the body "moved".
             EXPECT_EQ(r.status, 302);
             EXPECT_EQ(r.body, "moved");
         }},
    };
    for (const auto& c : cases) {
        // Each failure carries the name of the kind being run.
        SCOPED_TRACE(quorvel_sim::faultKindName(c.kind));
        // Positionally, the spec gives path, a count of 2 requests, kind, an empty delay, the code
        // and message used by ServiceError, and the 4096 size used by Oversized.
        server->faults().add(
            FaultSpec{"api/friends/get", 2, c.kind, {}, 102, "PARAM_SESSION_EXPIRED", 4096});
        // Clearing the log for each case keeps the three-entry count below to this case's friends
        // calls only.
        server->requests().clear();
        // A fault armed for api/friends/get leaves api/messagesV2/getList untouched.
        EXPECT_EQ(errorCode(client->call(alice, "api/messagesV2/getList", {})), 0);
        c.check(client->call(alice, "api/friends/get", {}));
        c.check(client->call(alice, "api/friends/get", {}));
        // The count of 2 is spent, so the third call is answered normally.
        EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 0) << "used up";
        auto log = server->requests().withPath("api/friends/get");
        ASSERT_EQ(log.size(), 3u);
        // A faulted entry records the kind's name, and an unfaulted one records an empty string.
        EXPECT_EQ(log[0].fault, quorvel_sim::faultKindName(c.kind));
        EXPECT_EQ(log[2].fault, "");
    }
}

// libcurl resends a request once when a connection it reused closes without
// an answer; one dropped request must still mean one failed call.
TEST_F(FaultsTest, DropFailsOneCallOfAClientThatReusesConnections) {
    // The second argument, true, makes a client that reuses connections, as the test name
    // requires.
    SimClient kept(*server, true);
    Session alice = kept.login("alice", "alice-pw");
    // This first call opens the connection that the dropped request then reuses.
    EXPECT_EQ(errorCode(kept.call(alice, "api/friends/get", {})), 0);  // opens the connection
    server->requests().clear();
    // A count of 1 arms a single drop.
    server->faults().add(FaultSpec{"api/friends/get", 1, FaultKind::Drop, {}, 0, {}});
    EXPECT_FALSE(kept.call(alice, "api/friends/get", {}).answered());
    auto attempts = server->requests().withPath("api/friends/get");
    // The one failed call appears as two logged requests, and the later one carries the drop
    // fault.
    ASSERT_EQ(attempts.size(), 2u) << "the client's own retry";
    EXPECT_EQ(attempts[1].fault, "drop");
    // Both following calls succeed, so the single armed drop cost exactly one call.
    EXPECT_EQ(errorCode(kept.call(alice, "api/friends/get", {})), 0);
    EXPECT_EQ(errorCode(kept.call(alice, "api/friends/get", {})), 0);
}

TEST_F(FaultsTest, DelayOutlastsTheClientAndThenAnswers) {
    // A warm connection, so that the client's time-out covers only the wait
    // for the answer, not a TLS handshake on a busy machine.
    SimClient kept(*server, true);
    Session alice = kept.login("alice", "alice-pw");
    // The request is unsigned, so its answer does not matter; it only opens the connection.
    kept.request("GET", "https://apis.quorvel.example/api/friends/get");
    // Held until the test releases it, so the client gives up first however
    // slow the machine is.
    server->faults().add(
        FaultSpec{"api/messagesV2/send", 1, FaultKind::Delay, std::chrono::minutes(10), 0, {}});
    // The call is signed by hand so that the request can pass its last argument, 1000, as the
    // time-out that ends it below.
    HttpResult late = kept.request(
        "GET", "https://apis.quorvel.example/api/messagesV2/send?" + formEncode([&] {
                   Params p{{"cnv_id", kPrivateWithBob},
                            {"text", "late"},
                            {"application_key", kept.appKey()},
                            {"format", "json"},
                            {"session_key", alice.key}};
                   // sig is computed before it is added to p, so it covers exactly the five other
                   // parameters.
                   p["sig"] = signParams(p, alice.secret);
                   return std::vector<std::pair<std::string, std::string>>(p.begin(), p.end());
               }()),
        {}, {}, 1000);
    // The client gives up while the request is still held, before the service has stored anything.
    EXPECT_EQ(late.curl, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(state().messages(kAliceUid, kPrivateWithBob).empty());
    // Released after the client's time-out, the service still carries the
    // request out, as a slow real one would.
    ASSERT_TRUE(server->faults().awaitWaiting(1, std::chrono::seconds(30)));
    server->faults().release();
    EXPECT_TRUE(state().waitForMessages(kAliceUid, kPrivateWithBob, 1, std::chrono::seconds(30)));
    EXPECT_EQ(state().messages(kAliceUid, kPrivateWithBob).size(), 1u);
}

TEST_F(FaultsTest, ReleaseCarriesOutARequestHeldByADelay) {
    Session alice = client->login("alice", "alice-pw");
    // The path "*" arms the delay for the next request of any path.
    server->faults().add(FaultSpec{"*", 1, FaultKind::Delay, std::chrono::minutes(10), 0, {}});
    // The call runs on its own thread because it blocks while the delay holds it.
    std::thread caller(
        [&] { EXPECT_EQ(errorCode(client->call(alice, "api/friends/get", {})), 0); });
    ASSERT_TRUE(server->faults().awaitWaiting(1, std::chrono::seconds(30)));
    server->faults().release();  // answered long before the ten minutes
    caller.join();
}

TEST_F(FaultsTest, StopWakesARequestHeldByADelay) {
    Session alice = client->login("alice", "alice-pw");
    server->faults().add(FaultSpec{"*", 1, FaultKind::Delay, std::chrono::minutes(10), 0, {}});
    // Its result is not checked; only its return matters, because it must wake once the server
    // stops.
    std::thread caller([&] { client->call(alice, "api/friends/get", {}); });
    ASSERT_TRUE(server->faults().awaitWaiting(1, std::chrono::seconds(30)));
    server->stop();  // would hang for ten minutes if the delay held it
    caller.join();
    // Nothing is left held once stop returns.
    EXPECT_EQ(server->faults().pending(), 0u);
}

TEST_F(FaultsTest, LogRecordsDecodedParamsHeadersAndParts) {
    Session alice = client->login("alice", "alice-pw");
    // The last argument, true, sends the call as a POST, which the method check below confirms.
    client->call(alice, "api/users/getInfo", {{"uids", "5000000002,5000000003"}, {"x", "a&b c"}},
                 true);
    // The part's content is 10 bytes, the size checked at the end.
    auto [body, type] = multipartBody("pic1", "cat.png", "image/png", "\x89PNG\r\n\x1A\nxx");
    client->request("POST", "https://upload.quorvel.example/upload/unknown", body,
                    {{"Content-Type", type}, {"User-Agent", "tester/1"}});

    auto info = server->requests().withPath("api/users/getInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].method, "POST");
    EXPECT_EQ(info[0].host, "apis.quorvel.example");
    EXPECT_EQ(info[0].param("uids"), "5000000002,5000000003");
    // A value holding "&" and a space comes back decoded to exactly what was sent.
    EXPECT_EQ(info[0].param("x"), "a&b c");
    EXPECT_EQ(info[0].param("session_key"), alice.key);
    EXPECT_TRUE(info[0].hasParam("sig"));
    EXPECT_GT(info[0].bodySize, 0u);

    auto upload = server->requests().withPath("upload/unknown");
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].host, "upload.quorvel.example");
    // Looking up the lowercase name finds the User-Agent header that was sent.
    EXPECT_EQ(upload[0].header("user-agent"), "tester/1");
    ASSERT_EQ(upload[0].parts.size(), 1u);
    EXPECT_EQ(upload[0].parts[0].name, "pic1");
    EXPECT_EQ(upload[0].parts[0].filename, "cat.png");
    EXPECT_EQ(upload[0].parts[0].contentType, "image/png");
    EXPECT_EQ(upload[0].parts[0].size, 10u);
}

}  // namespace
}  // namespace sim_test
