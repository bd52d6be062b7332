/*
 * Runs delayed tasks on one worker thread. after() files each task in tasks_ by its due time, and
 * run() waits on changed_ until the earliest task is due, then runs it with the mutex released.
 */
#include "app/core/scheduler.h"

namespace app {

ThreadScheduler::ThreadScheduler() : thread_([this] { run(); }) {}

ThreadScheduler::~ThreadScheduler() {
    stop();
}

void ThreadScheduler::after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tasks added after stop() are silently dropped.
        if (stopping_)
            return;
        tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    changed_.notify_all();
}

void ThreadScheduler::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ThreadScheduler::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            // A spurious wakeup just loops back to the checks.
            changed_.wait(lock);
            continue;
        }
        auto next = tasks_.begin();
        // A copy: the task may be gone (stop) by the time the wait ends.
        const std::chrono::steady_clock::time_point due = next->first;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;  // a sooner task, or stop, may have come meanwhile
        }
        // The task is moved out and erased before unlocking, so after() and stop() can proceed
        // while it runs.
        std::function<void()> task = std::move(next->second);
        tasks_.erase(next);
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace app
