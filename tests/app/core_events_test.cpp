// The events the core tells its faces: every face gets each event, and a
// face may leave at any moment, even while an event is being delivered,
// without a call reaching it afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/core_events.h"
#include "app/terminal/console.h"
#include "app/terminal/event_lines.h"
#include "line_collector.h"

namespace {

app::CoreEvent outcome(const std::string& to) {
    app::SendOutcome sent;
    sent.module = "Q1";
    sent.to = to;
    return sent;
}

std::string recipient(const app::CoreEvent& event) {
    const auto* sent = std::get_if<app::SendOutcome>(&event);
    return sent ? sent->to : "";
}

TEST(CoreEvents, EveryFaceGetsEveryEventInOrder) {
    app::CoreEvents events;
    std::vector<std::string> terminal;
    std::vector<std::string> page;
    auto first =
        events.subscribe([&](const app::CoreEvent& e) { terminal.push_back(recipient(e)); });
    auto second = events.subscribe([&](const app::CoreEvent& e) { page.push_back(recipient(e)); });
    events.publish(outcome("Elliot"));
    events.publish(outcome("Ana"));
    EXPECT_EQ(terminal, (std::vector<std::string>{"Elliot", "Ana"}));
    EXPECT_EQ(page, terminal);

    second.reset();
    events.publish(outcome("Bruno"));
    EXPECT_EQ(terminal.size(), 3u);
    EXPECT_EQ(page.size(), 2u);  // gone: nothing more
}

// A face that leaves while the event is being delivered: to itself (no
// deadlock) or to a face that was not yet called (which then is not).
TEST(CoreEvents, AFaceMayLeaveWhileAnEventIsDelivered) {
    app::CoreEvents events;
    int firstCalls = 0;
    int secondCalls = 0;
    app::CoreEvents::Subscription second;
    app::CoreEvents::Subscription first = events.subscribe([&](const app::CoreEvent&) {
        ++firstCalls;
        first.reset();   // itself
        second.reset();  // another, later in the same delivery
    });
    second = events.subscribe([&](const app::CoreEvent&) { ++secondCalls; });
    events.publish(outcome("Elliot"));
    events.publish(outcome("Ana"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

// Events published on another thread: once reset() returns, no call is in
// progress and none follows, so the face's state may go.
TEST(CoreEvents, NoCallReachesAFaceAfterItsSubscriptionEnded) {
    app::CoreEvents events;
    std::atomic<bool> ended{false};
    std::atomic<bool> calledAfterEnd{false};
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    auto face = std::make_unique<int>(0);  // the face's state, freed once it left
    auto subscription = events.subscribe([&, state = face.get()](const app::CoreEvent&) {
        ++*state;
        if (ended)
            calledAfterEnd = true;
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        called.notify_all();
    });
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        while (!stop)
            events.publish(outcome("Elliot"));
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        called.wait(lock, [&] { return calls > 0; });
    }
    subscription.reset();
    ended = true;
    face.reset();
    stop = true;
    publisher.join();
    EXPECT_FALSE(calledAfterEnd);
}

TEST(CoreEvents, ASubscriptionMayOutliveItsEvents) {
    app::CoreEvents::Subscription kept;
    {
        app::CoreEvents events;
        kept = events.subscribe([](const app::CoreEvent&) {});
    }
    kept.reset();
    EXPECT_FALSE(kept);
}

// An account added or removed reaches every face with the face it was asked
// at: the terminal prints one line for what the page did, none for its own
// command (which printed its line) nor for the messenger's own account.
TEST(CoreEvents, AnAccountAddedOrRemovedIsOneLineAtTheTerminalOnlyWhenAnotherFaceAsked) {
    using Change = app::AccountListChanged::Change;
    using AskedAt = app::AccountListChanged::AskedAt;
    struct Case {
        app::AccountListChanged event;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"Q2", Change::Added, "Vera", AskedAt::Page},
         {"[Q2] account \"Vera\" added in the browser"}},
        {{"Q2", Change::Removed, "", AskedAt::Page}, {"[Q2] account removed in the browser"}},
        {{"Q2", Change::Added, "Vera", AskedAt::Terminal}, {}},
        {{"Q2", Change::Removed, "", AskedAt::Terminal}, {}},
        {{"Q1", Change::Added, "Quorvel demo", AskedAt::Nobody}, {}},
    };
    for (const Case& c : cases) {
        app::CoreEvents events;
        LineCollector out;
        std::istringstream in;
        app::Console console(false, in, out.stream());
        app::EventLines terminal(console, events);
        std::vector<app::AccountListChanged> page;
        auto pageFace = events.subscribe([&](const app::CoreEvent& event) {
            if (const auto* changed = std::get_if<app::AccountListChanged>(&event))
                page.push_back(*changed);
        });
        events.publish(c.event);
        EXPECT_EQ(out.lines(), c.lines) << c.event.module;
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0].change, c.event.change);
        EXPECT_EQ(page[0].askedAt, c.event.askedAt);
    }
}

}  // namespace
