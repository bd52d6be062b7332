// Server-sent events over real sockets: order, a client that stops reading,
// a client that is gone, and stop() with clients connected.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "web_server_fixture.h"

namespace web_test {
namespace {

class EventStreamServerTest : public WebServerFixture {
  protected:
    // A connection that has asked for the event stream and read its answer's head.
    std::unique_ptr<RawConnection> follow(int receiveBuffer = 0) {
        auto connection = std::make_unique<RawConnection>(port_, receiveBuffer);
        connection->send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\nX-Veltrana-Token: " +
                         token_ + "\r\nAccept: text/event-stream\r\n\r\n");
        return connection;
    }
};

// Waits for a state another thread brings about; the guard only keeps a
// broken server from hanging the test.
template <typename Condition>
bool eventually(Condition condition) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(EventStreamServerTest, AClientReceivesEventsInOrder) {
    startServer();
    auto client = follow();
    ASSERT_TRUE(client->readUntil("\r\n\r\n"));
    const RawReply head = parseReply(client->received());
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head.header("Cache-Control"), "no-store");
    EXPECT_NE(head.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);

    auto stream = waitForStreams(1).at(0);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(stream->send("message", "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(stream->send("two-lines", "first\nsecond"));
    ASSERT_TRUE(client->readUntil("data: second\n\n"));
    std::size_t at = 0;
    for (int i = 0; i < 200; ++i) {
        const auto found = client->received().find(
            "event: message\ndata: {\"n\":" + std::to_string(i) + "}\n\n", at);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
    EXPECT_NE(client->received().find("event: two-lines\ndata: first\ndata: second\n\n", at),
              std::string::npos);
    EXPECT_TRUE(stream->open());
}

TEST_F(EventStreamServerTest, AClientThatStopsReadingIsDroppedAndOthersCarryOn) {
    options_.streamQueueLimit = 4;
    startServer();
    auto stalled = follow(4096);
    waitForStreams(1);
    auto reading = follow();
    const auto streams = waitForStreams(2);
    const auto& stalledStream = streams.at(0);
    const auto& readingStream = streams.at(1);

    // Once the sockets' buffers are full the stalled client's queue fills,
    // and the next send drops it instead of waiting.
    const std::string big(64 * 1024, 'x');
    int sent = 0;
    while (sent < 100'000 && stalledStream->send("big", big))
        ++sent;
    EXPECT_LT(sent, 100'000);
    EXPECT_FALSE(stalledStream->open());
    EXPECT_FALSE(stalledStream->send("big", "again"));

    ASSERT_TRUE(readingStream->send("note", "still here"));
    EXPECT_TRUE(reading->readUntil("event: note\ndata: still here\n\n"));
    EXPECT_TRUE(readingStream->open());
    stalled->close();
}

TEST_F(EventStreamServerTest, AClientThatIsGoneClosesItsStream) {
    startServer();
    auto client = follow();
    ASSERT_TRUE(client->readUntil("\r\n\r\n"));
    auto stream = waitForStreams(1).at(0);
    client->close();
    // The next writes find the connection gone.
    EXPECT_TRUE(eventually([&] {
        stream->send("ping", "");
        return !stream->open();
    }));
    EXPECT_FALSE(stream->send("ping", ""));
}

TEST_F(EventStreamServerTest, AnIdleStreamGetsHeartbeatComments) {
    options_.heartbeat = std::chrono::milliseconds(1);
    startServer();
    auto client = follow();
    ASSERT_TRUE(client->readUntil("\r\n\r\n"));
    const std::size_t head = client->received().size();
    EXPECT_TRUE(client->readUntil(":\n\n", head));
}

TEST_F(EventStreamServerTest, StopReturnsWithClientsConnected) {
    startServer();
    auto first = follow();
    waitForStreams(1);
    auto second = follow();
    const auto streams = waitForStreams(2);
    ASSERT_TRUE(streams.at(0)->send("hello", "1"));
    ASSERT_TRUE(first->readUntil("data: 1\n\n"));

    // A connection that never sends a request, as a browser's preconnection.
    RawConnection idle(port_);
    // After a finished request the connection stays open, waiting for the next.
    RawConnection keptAlive(port_);
    keptAlive.send("GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    ASSERT_TRUE(keptAlive.readUntil("</title>"));

    server_->stop();
    EXPECT_FALSE(streams.at(0)->open());
    EXPECT_FALSE(streams.at(1)->open());
    EXPECT_FALSE(streams.at(0)->send("late", "2"));
    // Each response ended (its last chunk sent) or its connection closed.
    first->readToEnd();
    second->readToEnd();
    EXPECT_EQ(first->received().find("data: 2"), std::string::npos);
}

TEST_F(EventStreamServerTest, RefusesStreamsBeyondItsLimit) {
    options_.workerThreads = 4;
    options_.maxStreams = 1;
    startServer();
    auto first = follow();
    waitForStreams(1);
    const RawReply refused = get("/api/events", withToken());
    EXPECT_EQ(refused.status, 503);
    // Requests still have workers.
    EXPECT_EQ(get("/api/echo/a/b", withToken()).status, 200);
}

}  // namespace
}  // namespace web_test
