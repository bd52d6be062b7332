// The HTTP client under several threads: cancelling a user and sharing one.
#include <atomic>
#include <thread>

#include "https_fixture.h"
#include "runtime/net/net_control.h"

namespace net_test {
namespace {

using HttpsThreadsTest = HttpsTest;

TEST_F(HttpsThreadsTest, CancelEndsRequestsInFlightAndRefusesNewOnes) {
    HttpRequest request = get("block");
    request.timeoutMs = 60'000;  // far beyond what the test waits
    std::optional<HttpReply> replies[2];
    std::thread first([&] { replies[0] = executeHttpRequest(user_, request); });
    std::thread second([&] { replies[1] = executeHttpRequest(user_, request); });
    ASSERT_TRUE(server_->waitForBlocked(2));

    runtime::net::setCancelled(user_, true);
    first.join();
    second.join();
    EXPECT_FALSE(replies[0]);
    EXPECT_FALSE(replies[1]);
    int cancelledLines = 0;
    for (const auto& line : netLog())
        cancelledLines += line.ends_with("-> no reply (cancelled)");
    EXPECT_EQ(cancelledLines, 2);

    EXPECT_FALSE(executeHttpRequest(user_, get("echo")));
    EXPECT_TRUE(netLog().back().ends_with("/echo -> not sent (cancelled)")) << netLog().back();

    runtime::net::setCancelled(user_, false);
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
}

// Going offline: what is in flight ends, what comes after runs.
TEST_F(HttpsThreadsTest, AbortEndsOnlyTheRequestsInFlight) {
    HttpRequest request = get("block");
    request.timeoutMs = 60'000;  // far beyond what the test waits
    std::optional<HttpReply> held;
    std::thread worker([&] { held = executeHttpRequest(user_, request); });
    ASSERT_TRUE(server_->waitForBlocked(1));

    abortRequestsInFlight(user_);
    worker.join();
    EXPECT_FALSE(held);
    EXPECT_TRUE(netLog().back().ends_with("-> no reply (cancelled)")) << netLog().back();
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
}

TEST_F(HttpsThreadsTest, ThreadsShareOneUser) {
    constexpr int kThreads = 4;
    constexpr int kRequestsEach = 5;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequestsEach; ++i) {
                HttpRequest request = get("echo?t=" + std::to_string(t));
                const auto reply = executeHttpRequest(user_, request);
                if (reply && reply->body.starts_with("GET /echo?t=" + std::to_string(t)))
                    ++ok;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ok, kThreads * kRequestsEach);
    // Each thread needs at most one connection of its own; they are reused.
    EXPECT_LE(server_->connectionCount(), static_cast<std::size_t>(kThreads));
}

TEST_F(HttpsThreadsTest, ASecondConnectionResumesTheTlsSession) {
    ASSERT_TRUE(executeHttpRequest(user_, get("echo")));  // the warm connection
    HttpRequest held = get("block");
    std::optional<HttpReply> heldReply;
    std::thread worker([&] { heldReply = executeHttpRequest(user_, held); });
    ASSERT_TRUE(server_->waitForBlocked(1));

    // The warm connection is busy, so this one needs a connection of its own.
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
    server_->openGate();
    worker.join();
    EXPECT_TRUE(heldReply);
    EXPECT_EQ(server_->connectionCount(), 2u);
    const auto handshakes = server_->handshakes();
    EXPECT_EQ(handshakes.full, 1);
    EXPECT_EQ(handshakes.resumed, 1);
}

TEST_F(HttpsThreadsTest, ReleasingAUserAfterCancelIsClean) {
    HttpRequest request = get("block");
    std::optional<HttpReply> reply;
    std::thread worker([&] { reply = executeHttpRequest(user_, request); });
    ASSERT_TRUE(server_->waitForBlocked(1));
    runtime::net::setCancelled(user_, true);
    worker.join();
    EXPECT_FALSE(reply);
    runtime::net::releaseConnectionUser(user_);
    user_ = registerConnectionUser("NetTest", L"Net test", kNetUserFlags);
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
}

}  // namespace
}  // namespace net_test
