#include "runtime/store/event_notifier.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/base/guarded_callback.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"
#include "runtime/store/history_admin.h"

namespace runtime {

struct EventSubscription::Slot {
    // Held while the callback runs; recursive so that the callback may end
    // its own subscription.
    std::recursive_mutex mutex;
    bool active = true;
    EventAddedCallback callback;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<EventSubscription::Slot>> slots;
};

Registry& registry() {
    static Registry& instance = runtime::processRegistry<Registry>(runtime::RegistryId::EventAdded);
    return instance;
}

}  // namespace

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

void EventSubscription::reset() {
    if (!slot_)
        return;
    {
        std::lock_guard wait(slot_->mutex);
        slot_->active = false;
    }
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    std::erase(r.slots, slot_);
    slot_.reset();
}

EventSubscription subscribeEventAdded(EventAddedCallback callback) {
    auto slot = std::make_shared<EventSubscription::Slot>();
    slot->callback = std::move(callback);
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    r.slots.push_back(slot);
    return EventSubscription(std::move(slot));
}

}  // namespace runtime

namespace runtime::store {

void notifyEventAdded(const StoredEvent& event) {
    std::vector<std::shared_ptr<EventSubscription::Slot>> slots;
    {
        auto& r = registry();
        std::lock_guard guard(r.mutex);
        slots = r.slots;
    }
    for (auto& slot : slots) {
        std::lock_guard call(slot->mutex);
        if (!slot->active || !slot->callback)
            continue;
        try {
            slot->callback(event);
        } catch (const std::exception& e) {
            runtime::log::write("store",
                                std::string("an event-added callback failed: ") + e.what());
        }
    }
}

namespace {

using ValueCallback = runtime::base::GuardedCallback<runtime::EventValueCallback>;

struct ValueRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<ValueCallback>> callbacks;
};

ValueRegistry& valueRegistry() {
    static ValueRegistry& instance =
        runtime::processRegistry<ValueRegistry>(runtime::RegistryId::EventValues);
    return instance;
}

}  // namespace

void notifyEventValue(MEVENT event, std::string_view name, uint32_t value) {
    std::vector<std::shared_ptr<ValueCallback>> callbacks;
    {
        auto& r = valueRegistry();
        std::lock_guard guard(r.mutex);
        callbacks = r.callbacks;
    }
    for (const auto& callback : callbacks) {
        try {
            callback->call(event, name, value);
        } catch (const std::exception& e) {
            runtime::log::write("store",
                                std::string("an event-value callback failed: ") + e.what());
        }
    }
}

}  // namespace runtime::store

namespace runtime {

Subscription subscribeEventValues(EventValueCallback callback) {
    auto entry = std::make_shared<store::ValueCallback>(std::move(callback));
    auto& r = store::valueRegistry();
    {
        std::lock_guard guard(r.mutex);
        r.callbacks.push_back(entry);
    }
    return Subscription([entry] {
        auto& registry = store::valueRegistry();
        {
            std::lock_guard guard(registry.mutex);
            std::erase(registry.callbacks, entry);
        }
        entry->retire();
    });
}

}  // namespace runtime
