// The real scheduler: tasks run on its thread one after the other, in the
// order they fall due, and stop() drops what has not run. Waits are for the
// tasks themselves.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "app/core/scheduler.h"

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(ThreadSchedulerTest, DueTasksRunInOrderAndStopDropsTheRest) {
    app::ThreadScheduler scheduler;
    std::mutex mutex;
    std::vector<int> order;
    auto note = [&](int n) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
    };
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::promise<void> done;
    scheduler.after(hours(1), [&] { note(0); });  // never due in this test
    scheduler.after(milliseconds(0), [open] { open.wait(); });
    // Added while the first task holds the thread: due one after the other.
    scheduler.after(milliseconds(0), [&] { note(1); });
    scheduler.after(milliseconds(0), [&] { note(2); });
    scheduler.after(milliseconds(0), [&] {
        note(3);
        done.set_value();
    });
    gate.set_value();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    scheduler.stop();  // ends the hour-long wait at once
    scheduler.after(milliseconds(0), [&] { note(4); });
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
