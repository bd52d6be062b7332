#include "runtime/store/event_notifier.h"

#include <exception>
#include <string>
#include <string_view>

#include "runtime/base/process_registries.h"
#include "runtime/base/subscriber_list.h"
#include "runtime/log/log.h"
#include "runtime/store/history_admin.h"

namespace runtime::store {
namespace {

using AddedSubscribers = base::SubscriberList<EventAddedCallback>;
using ValueSubscribers = base::SubscriberList<EventValueCallback>;

AddedSubscribers& addedSubscribers() {
    static AddedSubscribers& instance = processRegistry<AddedSubscribers>(RegistryId::EventAdded);
    return instance;
}

ValueSubscribers& valueSubscribers() {
    static ValueSubscribers& instance = processRegistry<ValueSubscribers>(RegistryId::EventValues);
    return instance;
}

}  // namespace

void notifyEventAdded(const StoredEvent& event) {
    addedSubscribers().notifyEach(
        [](const std::exception& e) {
            log::write("store", std::string("an event-added callback failed: ") + e.what());
        },
        event);
}

void notifyEventValue(MEVENT event, std::string_view name, uint32_t value) {
    valueSubscribers().notifyEach(
        [](const std::exception& e) {
            log::write("store", std::string("an event-value callback failed: ") + e.what());
        },
        event, name, value);
}

}  // namespace runtime::store

namespace runtime {

EventSubscription subscribeEventAdded(EventAddedCallback callback) {
    // An empty callback is never called.
    if (!callback)
        return {};
    return store::addedSubscribers().subscribe(std::move(callback));
}

Subscription subscribeEventValues(EventValueCallback callback) {
    return store::valueSubscribers().subscribe(std::move(callback));
}

}  // namespace runtime
