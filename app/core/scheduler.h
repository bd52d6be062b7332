// Work that runs later on a thread of its own: the seam through which the
// messenger waits (a reconnect delay), so that tests replace the clock with
// one they move by hand.
//
// Thread safety: after() may be called from any thread. Tasks run one at a
// time, in the order they fall due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace app {

class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // Runs task once delay has passed.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The real clock: one thread that sleeps until the next task is due.
class ThreadScheduler : public Scheduler {
  public:
    ThreadScheduler();
    ~ThreadScheduler() override;  // stop()
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    void after(std::chrono::milliseconds delay, std::function<void()> task) override;
    // Drops the tasks not yet run, waits for a running one and ends the
    // thread; later tasks are dropped too. Idempotent; not from a task.
    void stop();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace app
