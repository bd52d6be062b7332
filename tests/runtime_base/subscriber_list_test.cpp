// SubscriberList: subscribers called outside the list's lock, and what ending
// a subscription means while calls are under way.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/subscriber_list.h"

namespace {

using Calls = std::vector<std::string>;
using List = runtime::base::SubscriberList<std::function<void(int)>>;

// The notify(1) call signals entered and then blocks on the gate, so the ender resets the
// subscription while that call still runs, and the reset must not return until the call does.
// resetReturnedInsideCall starts true, so the check passes only if the call read false. Afterwards
// notify(2) must reach no subscriber.
TEST(SubscriberList, EndingASubscriptionDuringACallWaitsForIt) {
    List list;
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> resetReturned{false};
    bool resetReturnedInsideCall = true;
    int callsAfterReset = 0;

    auto subscription = list.subscribe([&](int value) {
        if (value == 2) {
            ++callsAfterReset;
            return;
        }
        entered.set_value();
        opened.wait();
        // The captures are still in use: ending the subscription must not
        // have returned yet, whenever it was asked for.
        resetReturnedInsideCall = resetReturned.load();
    });

    std::thread notifier([&] { list.notify(1); });
    entered.get_future().wait();
    std::thread ender([&] {
        subscription.reset();
        resetReturned = true;
    });
    gate.set_value();
    ender.join();
    notifier.join();

    EXPECT_FALSE(resetReturnedInsideCall);
    list.notify(2);
    EXPECT_EQ(callsAfterReset, 0);
}

// A subscriber that ends its own subscription inside its call neither blocks nor stops the round:
// the other subscriber still gets 1, and only it gets 2.
TEST(SubscriberList, ASubscriberMayEndItsOwnSubscriptionInsideItsCall) {
    List list;
    Calls calls;
    std::optional<runtime::Subscription> self;
    self = list.subscribe([&](int value) {
        calls.push_back("self " + std::to_string(value));
        self.reset();
    });
    auto other =
        list.subscribe([&](int value) { calls.push_back("other " + std::to_string(value)); });

    list.notify(1);
    list.notify(2);

    EXPECT_EQ(calls, (Calls{"self 1", "other 1", "other 2"}));
}

TEST(SubscriberList, OneEndedByAnEarlierSubscriberIsNotCalledInTheSameRound) {
    List list;
    Calls calls;
    runtime::Subscription second;
    auto first = list.subscribe([&](int) {
        calls.push_back("first");
        // A subscriber ended by an earlier one in the same round is skipped for the rest of that
        // round.
        second.reset();
    });
    second = list.subscribe([&](int) { calls.push_back("second"); });

    list.notify(1);

    EXPECT_EQ(calls, (Calls{"first"}));
}

TEST(SubscriberList, OneAddedDuringARoundIsCalledFromTheNextOn) {
    List list;
    Calls calls;
    runtime::Subscription late;
    auto first = list.subscribe([&](int value) {
        calls.push_back("first " + std::to_string(value));
        // The check adds only one late subscriber. It misses round 1, which was already under way,
        // and is called after first in round 2.
        if (!late)
            late = list.subscribe([&](int v) { calls.push_back("late " + std::to_string(v)); });
    });

    list.notify(1);
    list.notify(2);

    EXPECT_EQ(calls, (Calls{"first 1", "first 2", "late 2"}));
}

TEST(SubscriberList, NotifyEachReportsAFailureAndGoesOn) {
    List list;
    Calls calls;
    auto failing = list.subscribe([](int) { throw std::runtime_error("broken"); });
    auto working = list.subscribe([&](int) { calls.push_back("working"); });

    // notifyEach hands each exception to the handler and goes on to the next subscriber, while
    // notify lets the exception out to its caller.
    list.notifyEach([&](const std::exception& e) { calls.push_back(e.what()); }, 1);

    EXPECT_EQ(calls, (Calls{"broken", "working"}));
    EXPECT_THROW(list.notify(1), std::runtime_error);
}

}  // namespace
