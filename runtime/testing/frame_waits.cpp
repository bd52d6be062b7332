/*
 * Implements WaitControl as a WaitPolicy installed for the whole process: each AutoResetEvent wait
 * calls Policy::wait, which records the time-out and then lets a pending signal end it, lets it
 * time out at once, or parks it in held_ until a set or a release. The test-side calls share
 * mutex_ and changed_, while a held wait sleeps on its event's own condition, so releasing means
 * marking the HeldWait and notifying that condition.
 */
#include "runtime/testing/frame_waits.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/sync/auto_reset_event.h"

namespace runtime::testing {
namespace {

using EventState = AutoResetEvent::State;

struct HeldWait {
    std::shared_ptr<EventState> event;
    // Written under the event's mutex so a waiter checking its predicate cannot miss a release
    // between the check and going to sleep.
    bool released = false;  // guarded by event->mutex
};

}  // namespace

// Lock order: an event's mutex may be held while taking mutex_, never the
// other way round (release() lets go of mutex_ before touching the event).
class WaitControl::Policy : public runtime::sync::WaitPolicy {
  public:
    explicit Policy(Mode mode) : mode_(mode) {}

    bool wait(const std::shared_ptr<EventState>& event, uint32_t timeoutMs) override {
        // The event lock is taken first and kept through the decision, so a set() cannot slip in
        // between the signalled check and the hold.
        std::unique_lock<std::mutex> eventLock(event->mutex);
        bool hold = false;
        auto held = std::make_shared<HeldWait>();
        held->event = event;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timeouts_.push_back(timeoutMs);
            // A zero time-out is a poll and is never held or budgeted. In Hold with
            // fastForwardNext(2), the first two blocking waits use up the budget and return false
            // at once, and the third is held.
            if (!event->signalled && timeoutMs != 0) {
                if (fastForwardBudget_ > 0) {
                    --fastForwardBudget_;
                } else if (mode_ == Mode::Hold && !closing_) {
                    hold = true;
                    held_.push_back(held);
                }
            }
        }
        // Wakes awaitWaits and awaitHeld, which read timeouts_ and held_.
        changed_.notify_all();
        if (hold) {
            // Sleeps on the event's own condition, which set() notifies for every waiter, so
            // either a set or release() wakes it.
            event->changed.wait(eventLock, [&] { return event->signalled || held->released; });
            std::lock_guard<std::mutex> lock(mutex_);
            // Removed here too, because a wait ended by a set() is still in held_; after a release
            // it is already gone and the erase does nothing.
            std::erase(held_, held);
        }
        changed_.notify_all();
        // A signal wins over a release: a wait that was both released and set still returns true
        // and takes the signal.
        if (!event->signalled)
            return false;
        event->signalled = false;
        return true;
    }

    void setMode(Mode mode) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mode_ = mode;
        }
        // Switching to FastForward lets go of the waits already held, which then return false
        // unless their event was set.
        if (mode == Mode::FastForward)
            releaseAll();
    }

    void fastForwardNext(std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces any budget left rather than adding to it.
        fastForwardBudget_ = count;
    }

    std::vector<uint32_t> timeouts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    std::size_t waitCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_.size();
    }
    std::size_t heldCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }

    bool awaitWaits(std::size_t count, std::chrono::milliseconds guard) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return timeouts_.size() >= count; });
    }
    bool awaitHeld(std::size_t count, std::chrono::milliseconds guard) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return held_.size() >= count; });
    }

    bool releaseOne() {
        std::shared_ptr<HeldWait> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (held_.empty())
                return false;
            held = held_.front();
            held_.pop_front();
        }
        // Released after mutex_ is let go, to keep the lock order.
        release(*held);
        return true;
    }

    std::size_t releaseAll() {
        std::deque<std::shared_ptr<HeldWait>> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            all.swap(held_);
        }
        for (const auto& held : all)
            release(*held);
        return all.size();
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Waits that already hold this policy are no longer held from now on, so none can
            // block once the control is gone.
            closing_ = true;
        }
        releaseAll();
    }

  private:
    static void release(HeldWait& held) {
        {
            std::lock_guard<std::mutex> lock(held.event->mutex);
            held.released = true;
        }
        held.event->changed.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Mode mode_;
    bool closing_ = false;
    std::size_t fastForwardBudget_ = 0;
    std::vector<uint32_t> timeouts_;
    std::deque<std::shared_ptr<HeldWait>> held_;
};

// The policy is shared so that waits in progress keep it alive after the control is destroyed.
WaitControl::WaitControl(Mode mode) : policy_(std::make_shared<Policy>(mode)) {
    runtime::sync::installWaitPolicy(policy_);
}

// Uninstalling first sends new waits to real time; close() then frees the waits already held and
// those still deciding.
WaitControl::~WaitControl() {
    runtime::sync::installWaitPolicy(nullptr);
    policy_->close();
}

void WaitControl::setMode(Mode mode) {
    policy_->setMode(mode);
}
void WaitControl::fastForwardNext(std::size_t count) {
    policy_->fastForwardNext(count);
}
std::vector<uint32_t> WaitControl::timeouts() const {
    return policy_->timeouts();
}
std::size_t WaitControl::waitCount() const {
    return policy_->waitCount();
}
std::size_t WaitControl::heldCount() const {
    return policy_->heldCount();
}
bool WaitControl::awaitWaits(std::size_t count, std::chrono::milliseconds guard) const {
    return policy_->awaitWaits(count, guard);
}
bool WaitControl::awaitHeld(std::size_t count, std::chrono::milliseconds guard) const {
    return policy_->awaitHeld(count, guard);
}
bool WaitControl::releaseOne() {
    return policy_->releaseOne();
}
std::size_t WaitControl::releaseAll() {
    return policy_->releaseAll();
}

}  // namespace runtime::testing
