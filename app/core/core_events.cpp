#include "app/core/core_events.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace app {

// One listener. Its mutex is held while it runs, and by the end of its
// subscription: recursive, so that the listener may end its own.
struct CoreEvents::Subscription::Entry {
    explicit Entry(Listener fn) : listener(std::move(fn)) {}

    void call(const CoreEvent& event) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (alive)
            listener(event);
    }
    void retire() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        alive = false;
    }

    const Listener listener;
    std::recursive_mutex mutex;
    bool alive = true;  // guarded by mutex
};

struct CoreEvents::Subscription::Hub {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;  // guarded by mutex
};

void CoreEvents::Subscription::reset() {
    std::shared_ptr<Entry> entry = std::exchange(entry_, nullptr);
    if (!entry)
        return;
    if (std::shared_ptr<Hub> hub = hub_.lock()) {
        std::lock_guard<std::mutex> lock(hub->mutex);
        std::erase(hub->entries, entry);
    }
    hub_.reset();
    // After the hub's lock: a publisher holds no lock of the hub while it calls.
    entry->retire();
}

CoreEvents::CoreEvents() : hub_(std::make_shared<Subscription::Hub>()) {}

CoreEvents::~CoreEvents() = default;

CoreEvents::Subscription CoreEvents::subscribe(Listener listener) {
    auto entry = std::make_shared<Subscription::Entry>(std::move(listener));
    {
        std::lock_guard<std::mutex> lock(hub_->mutex);
        hub_->entries.push_back(entry);
    }
    return Subscription(hub_, std::move(entry));
}

void CoreEvents::publish(const CoreEvent& event) const {
    std::vector<std::shared_ptr<Subscription::Entry>> entries;
    {
        std::lock_guard<std::mutex> lock(hub_->mutex);
        entries = hub_->entries;
    }
    for (const std::shared_ptr<Subscription::Entry>& entry : entries)
        entry->call(event);
}

}  // namespace app
