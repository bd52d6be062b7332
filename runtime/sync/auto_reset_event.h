// The inside of an AutoResetEvent and the hook through which a test takes
// over its waits (runtime/testing/frame_waits.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/event.h"

struct AutoResetEvent::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;  // guarded by mutex
};

namespace runtime::sync {

// A wait with this time-out never times out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Decides how waits end while installed. wait() is called without the
// event's lock held and returns what AutoResetEvent::wait returns.
class WaitPolicy {
  public:
    virtual ~WaitPolicy() = default;
    virtual bool wait(const std::shared_ptr<AutoResetEvent::State>& event, uint32_t timeoutMs) = 0;
};

// Installs a policy for every wait of the process (nullptr: real time).
// Waits already in progress keep the policy they started with.
void installWaitPolicy(std::shared_ptr<WaitPolicy> policy);
std::shared_ptr<WaitPolicy> currentWaitPolicy();

}  // namespace runtime::sync
