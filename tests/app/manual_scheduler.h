// A Scheduler whose clock the test moves: tasks run inside advance(), on the
// test's thread, once their time has come.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "app/core/scheduler.h"

class ManualScheduler : public app::Scheduler {
  public:
    void after(std::chrono::milliseconds delay, std::function<void()> task) override {
        tasks_.emplace(now_ + delay, std::move(task));
        delays_.push_back(delay);
    }
    // Moves the clock on, running every task that falls due on the way (also
    // those the tasks schedule), in time order.
    void advance(std::chrono::milliseconds by) {
        const std::chrono::milliseconds until = now_ + by;
        while (!tasks_.empty() && tasks_.begin()->first <= until) {
            auto next = tasks_.begin();
            now_ = next->first;
            std::function<void()> task = std::move(next->second);
            tasks_.erase(next);
            task();
        }
        now_ = until;
    }
    std::size_t waiting() const { return tasks_.size(); }
    // Every delay asked for, in order.
    const std::vector<std::chrono::milliseconds>& delays() const { return delays_; }

  private:
    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> tasks_;
    std::vector<std::chrono::milliseconds> delays_;
};
