#include <chrono>

#include "host/event.h"
#include "runtime/base/process_registries.h"
#include "runtime/sync/auto_reset_event.h"

namespace runtime::sync {
namespace {

struct PolicySlot {
    std::mutex mutex;
    std::shared_ptr<WaitPolicy> policy;
};

PolicySlot& policySlot() {
    static PolicySlot& instance = processRegistry<PolicySlot>(RegistryId::WaitPolicy);
    return instance;
}

bool waitInRealTime(AutoResetEvent::State& state, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto signalled = [&] { return state.signalled; };
    if (timeoutMs == kInfinite) {
        state.changed.wait(lock, signalled);
    } else if (!state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
        return false;
    }
    state.signalled = false;  // auto-reset: this wait takes the signal
    return true;
}

}  // namespace

void installWaitPolicy(std::shared_ptr<WaitPolicy> policy) {
    PolicySlot& slot = policySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.policy = std::move(policy);
}

std::shared_ptr<WaitPolicy> currentWaitPolicy() {
    PolicySlot& slot = policySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.policy;
}

}  // namespace runtime::sync

AutoResetEvent::AutoResetEvent() : state_(std::make_shared<State>()) {}

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::set() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->signalled = true;
    }
    // Held waits of a test policy wait on the same condition with their own
    // release flag, so every waiter must look; only one can take the signal.
    state_->changed.notify_all();
}

bool AutoResetEvent::wait(uint32_t timeoutMs) {
    if (auto policy = runtime::sync::currentWaitPolicy())
        return policy->wait(state_, timeoutMs);
    return runtime::sync::waitInRealTime(*state_, timeoutMs);
}
