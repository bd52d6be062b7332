// The event feed: each core event reaches every page that follows, as a named
// server-sent event with JSON data, and a page that is gone or falls behind
// is dropped without holding up the one who publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/core_events.h"
#include "app/web/event_feed.h"
#include "host/history.h"
#include "host/json.h"
#include "web_fixture.h"

namespace {

// Keeps every event sent to it, in order. Once accepting is cleared, send returns false and open
// reports false, and the feed then drops it as a follower.
class RecordedStream : public runtime::web::EventStream {
  public:
    // Guarded by the mutex because several publisher threads may call send at once.
    bool send(const std::string& event, const std::string& data) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!accepting)
            return false;
        sent.emplace_back(event, data);
        return true;
    }
    // accepting is atomic, so open reads it without the lock while the test thread clears it.
    bool open() const override { return accepting; }
    // Takes the lock; tests that read sent directly do so only when no publisher is running.
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }

    std::mutex mutex;
    std::atomic<bool> accepting = true;
    std::vector<std::pair<std::string, std::string>> sent;  // under mutex
};

// events is declared before feed, so the feed is built on an event hub that already exists;
// whatever events publishes reaches the feed.
class EventFeedTest : public ::testing::Test, protected web_test::WebFixture {
  protected:
    app::CoreEvents events;
    app::web::EventFeed feed{events};
};

TEST_F(EventFeedTest, AStoredMessageReachesEveryFollowerAsData) {
    auto first = std::make_shared<RecordedStream>();
    auto second = std::make_shared<RecordedStream>();
    feed.add(first);
    feed.add(second);
    // Stores a message from elliot with this timestamp and reads it back as the event it is
    // published with.
    const MEVENT id = receive(elliot, "<b>hi</b>", 1700000001);
    events.publish(app::MessageStored{*readEvent(id)});
    for (const auto& stream : {first, second}) {
        ASSERT_EQ(stream->sent.size(), 1u);
        EXPECT_EQ(stream->sent[0].first, "message");
        JsonNode data = JsonNode::parse(stream->sent[0].second);
        EXPECT_EQ(data["text"].asText(), "<b>hi</b>");
        // The contact is the contact's handle, as a number.
        EXPECT_EQ(data["contact"].asInt(), static_cast<int>(elliot));
        EXPECT_EQ(data["author"].asText(), "Elliot Reyes");
    }
}

TEST_F(EventFeedTest, AFollowerThatIsGoneIsDroppedAndTheOthersGoOn) {
    auto gone = std::make_shared<RecordedStream>();
    auto staying = std::make_shared<RecordedStream>();
    feed.add(gone);
    feed.add(staying);
    // Cleared before the first publish, so the feed finds the stream closed on that publish and
    // keeps one follower.
    gone->accepting = false;
    events.publish(app::AccountStatus{web_test::kModule, app::AccountStatus::Kind::Status,
                                      kStatusOnline, "", 0, 0});
    EXPECT_EQ(feed.followers(), 1u);
    // Only staying receives this event, so its record holds the account and reconnect events in
    // publish order.
    events.publish(app::ReconnectPlanned{web_test::kModule, app::ReconnectPlanned::Plan::RetryIn,
                                         std::chrono::milliseconds(5000)});
    ASSERT_EQ(staying->sent.size(), 2u);
    EXPECT_EQ(staying->sent[0].first, "account");
    // kStatusOnline gives online as the text true.
    EXPECT_EQ(JsonNode::parse(staying->sent[0].second)["online"].asText(), "true");
    EXPECT_EQ(staying->sent[1].first, "reconnect");
    // The planned delay of 5000 ms arrives as a number in milliseconds.
    EXPECT_EQ(JsonNode::parse(staying->sent[1].second)["delayMs"].asInt(), 5000);
}

TEST_F(EventFeedTest, EveryKindOfCoreEventHasItsNameAndCleanedText) {
    app::ContactView bad;
    bad.handle = elliot;
    bad.module = web_test::kModule;
    // The name holds an escape character followed by a screen control sequence.
    bad.name = "Eve\x1b[2J";
    struct Case {
        app::CoreEvent event;
        std::string name;
    };
    const std::vector<Case> cases = {
        {app::ContactChanged{bad, app::ContactChanged::Change::Renamed}, "contact"},
        {app::RoomChanged{web_test::kModule, room, app::RoomChanged::Change::MemberJoined, "Hike",
                          "Ana"},
         "room"},
        {app::SendOutcome{web_test::kModule, elliot, "Elliot", false,
                          app::SendOutcome::Result::Failed, "timed out\r\n", "; in the outbox"},
         "send"},
        {app::OutboxEntryLeft{web_test::kModule, 3, app::OutboxEntryLeft::Why::Sent}, "outboxLeft"},
        {app::OutboxWaitsForRound{web_test::kModule, 2, 0}, "outboxWaits"},
        {app::TransferProgress{}, "transfer"},
        {app::QuestionAsked{7, "Open photo_1.jpg?", app::QuestionAsked::Kind::YesNo, false},
         "question"},
        {app::QuestionWithdrawn{7, true, app::QuestionWithdrawn::Why::Answered},
         "questionWithdrawn"},
        {app::UserNotice{web_test::kModule, "", "Your password was changed.\nLog in again."},
         "notice"},
        {app::AccountListChanged{"Q2", app::AccountListChanged::Change::Added, "Vera",
                                 app::AccountListChanged::AskedAt::Page},
         "accountList"},
    };
    for (const Case& c : cases) {
        // feedEventOf maps a core event to its name and data without any follower involved.
        app::web::FeedEvent told = app::web::feedEventOf(c.event);
        EXPECT_EQ(told.name, c.name);
        const std::string dumped = told.data.dump();
        // Each kind must dump to JSON that parses back.
        EXPECT_TRUE(JsonNode::parse(dumped).isValid()) << dumped;
        // No control character reaches the page: JSON escapes them, but a
        // cleaned text has none to escape.
        EXPECT_EQ(dumped.find("\\u001b"), std::string::npos) << dumped;
        // A carriage return in the text must be removed before it reaches JSON.
        EXPECT_EQ(dumped.find("\\r"), std::string::npos) << dumped;
    }
    // The escape byte becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD, and
    // the visible rest of the name stays as it was.
    EXPECT_EQ(JsonNode::parse(app::web::feedEventOf(cases[0].event).data.dump())["name"].asText(),
              "Eve\xEF\xBF\xBD[2J");
}

// The page tells each way out of the outbox in its own words (app.js).
TEST_F(EventFeedTest, AnOutboxEntryLeavingSaysWhy) {
    using Why = app::OutboxEntryLeft::Why;
    // Each reason has its own word in the data.
    const std::vector<std::pair<Why, std::string>> cases = {
        {Why::Sent, "sent"},
        {Why::ArrivedAfterAll, "arrivedAfterAll"},
        {Why::Discarded, "discarded"}};
    for (const auto& [why, word] : cases) {
        app::web::FeedEvent told =
            app::web::feedEventOf(app::OutboxEntryLeft{web_test::kModule, 4, why});
        EXPECT_EQ(told.name, "outboxLeft");
        const JsonNode data = JsonNode::parse(told.data.dump());
        EXPECT_EQ(data["why"].asText(), word);
        // The entry number is passed through as given.
        EXPECT_EQ(data["number"].asInt(), 4);
    }
}

// An account added or removed at the terminal reaches the page, which reads
// its accounts again; the page's own change comes back to it too.
TEST_F(EventFeedTest, AnAccountAddedOrRemovedAtAnyFaceReachesThePage) {
    using Change = app::AccountListChanged::Change;
    using AskedAt = app::AccountListChanged::AskedAt;
    auto page = std::make_shared<RecordedStream>();
    feed.add(page);
    // Both are published to the page, whichever side asked: the terminal's change and the page's
    // own.
    events.publish(app::AccountListChanged{"Q2", Change::Added, "Vera", AskedAt::Terminal});
    events.publish(app::AccountListChanged{"Q2", Change::Removed, "", AskedAt::Page});
    ASSERT_EQ(page->sent.size(), 2u);
    const struct {
        const char* change;
        const char* name;
        const char* askedAt;
    } expected[] = {{"added", "Vera", "terminal"}, {"removed", "", "page"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(page->sent[i].first, "accountList");
        JsonNode data = JsonNode::parse(page->sent[i].second);
        EXPECT_EQ(data["account"].asText(), "Q2");
        EXPECT_EQ(data["change"].asText(), expected[i].change);
        EXPECT_EQ(data["name"].asText(), expected[i].name);
        EXPECT_EQ(data["askedAt"].asText(), expected[i].askedAt);
    }
}

// Four threads publish 100 events each, 400 in all, while followers are added and one stops
// accepting.
TEST_F(EventFeedTest, EventsFromSeveralThreadsReachEachFollowerOnceWhileOneDropsOut) {
    auto first = std::make_shared<RecordedStream>();
    auto leaving = std::make_shared<RecordedStream>();
    auto last = std::make_shared<RecordedStream>();
    feed.add(first);
    feed.add(leaving);
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> publishers;
    for (int t = 0; t < kThreads; ++t) {
        publishers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                events.publish(
                    app::OutboxEntryLeft{web_test::kModule, i, app::OutboxEntryLeft::Why::Sent});
            }
        });
    }
    // Added while publishers may still be running, so it gets only the events published after it
    // joined: at most 400.
    feed.add(last);
    // Cleared while events are still being published; the feed drops it when a send to it fails.
    leaving->accepting = false;
    for (std::thread& publisher : publishers)
        publisher.join();
    // Added before any thread started, so it must receive every one of the 400 events exactly
    // once.
    EXPECT_EQ(first->count(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_LE(last->count(), static_cast<std::size_t>(kThreads * kEach));
    // Only first and last are still counted as followers.
    EXPECT_EQ(feed.followers(), 2u);
    // After the drop, nothing more reaches the stream that left.
    const std::size_t leftWith = leaving->count();
    // Published after every thread has finished; it reaches the remaining followers and leaves the
    // closed stream's count unchanged.
    events.publish(app::OutboxWaitsForRound{web_test::kModule, 1, 0});
    EXPECT_EQ(leaving->count(), leftWith);
    // The stream added during the run receives this last event too.
    EXPECT_EQ(last->sent.back().first, "outboxWaits");
}

}  // namespace
