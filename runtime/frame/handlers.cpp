/*
 * Keeps the process-wide tables of named services (one handler per name) and host-event hooks (an
 * ordered list per event). Every read and write of the tables holds the registry mutex, but
 * callers copy the shared_ptr they need under the lock and call the handler after releasing it, so
 * a handler may itself register or remove handlers. Removal takes entries out under the lock and
 * retires their callbacks afterwards. Each handler carries an owner address: nullptr for
 * registrations released through a Subscription, an account for those released together by
 * removeHandlersOf.
 */
#include "runtime/frame/handlers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/base/guarded_callback.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"

namespace runtime::frame {
namespace {

// The owner is only compared by address in removeHandlersOf and is never dereferenced.
template <class Fn>
struct Handler {
    Handler(const void* o, Fn fn) : owner(o), callback(std::move(fn)) {}
    const void* owner;
    base::GuardedCallback<Fn> callback;
};
using ServiceHandler = Handler<ServiceFunction>;
using HookHandler = Handler<HookFunction>;

struct Registry {
    std::mutex mutex;
    // std::less<> lets find and contains take a string_view without building a std::string.
    std::map<std::string, std::shared_ptr<ServiceHandler>, std::less<>> services;
    std::map<std::string, std::vector<std::shared_ptr<HookHandler>>, std::less<>> hooks;
};

Registry& registry() {
    static Registry& instance = processRegistry<Registry>(RegistryId::Handlers);
    return instance;
}

std::shared_ptr<ServiceHandler> insertService(const void* owner, std::string_view name,
                                              ServiceFunction fn) {
    // The handler is built before the lock is taken; when the name turns out to be taken it is
    // simply dropped.
    auto handler = std::make_shared<ServiceHandler>(owner, std::move(fn));
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The first registration wins: a duplicate gets nullptr, and the log line is written after
        // the lock is released.
        if (!r.services.contains(name)) {
            r.services.emplace(std::string(name), handler);
            return handler;
        }
    }
    runtime::log::write("services", "service " + std::string(name) +
                                        " is registered already; the new handler is ignored");
    return nullptr;
}

std::shared_ptr<HookHandler> insertHook(const void* owner, std::string_view name, HookFunction fn) {
    auto handler = std::make_shared<HookHandler>(owner, std::move(fn));
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.hooks.find(name);
    if (it == r.hooks.end())
        it = r.hooks.emplace(std::string(name), std::vector<std::shared_ptr<HookHandler>>{}).first;
    it->second.push_back(handler);
    return handler;
}

void removeService(const std::shared_ptr<ServiceHandler>& handler) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Erased by pointer identity; if removeHandlersOf already took the entry, nothing is
        // erased here but the callback is still retired.
        std::erase_if(r.services, [&](const auto& entry) { return entry.second == handler; });
    }
    // Retired outside the lock, so a call in progress that touches the registry can finish.
    handler->callback.retire();
}

void removeHook(const std::shared_ptr<HookHandler>& handler) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // A hook does not record its event, so every list is scanned; lists left empty stay in the
        // map.
        for (auto& [name, list] : r.hooks)
            std::erase(list, handler);
    }
    handler->callback.retire();
}

}  // namespace

bool addOwnedService(const void* owner, std::string_view name, ServiceFunction handler) {
    return insertService(owner, name, std::move(handler)) != nullptr;
}

void addOwnedHook(const void* owner, std::string_view event, HookFunction handler) {
    insertHook(owner, event, std::move(handler));
}

void removeHandlersOf(const void* owner) {
    std::vector<std::shared_ptr<ServiceHandler>> services;
    std::vector<std::shared_ptr<HookHandler>> hooks;
    Registry& r = registry();
    {
        // Matches are moved into the local vectors under the lock and retired only after it is
        // released.
        std::lock_guard<std::mutex> lock(r.mutex);
        std::erase_if(r.services, [&](const auto& entry) {
            if (entry.second->owner != owner)
                return false;
            services.push_back(entry.second);
            return true;
        });
        for (auto& [name, list] : r.hooks) {
            std::erase_if(list, [&](const auto& handler) {
                if (handler->owner != owner)
                    return false;
                hooks.push_back(handler);
                return true;
            });
        }
    }
    for (const auto& handler : services)
        handler->callback.retire();
    for (const auto& handler : hooks)
        handler->callback.retire();
}

}  // namespace runtime::frame

namespace runtime {

Subscription registerService(std::string_view name, ServiceFunction handler) {
    // Registered with no owner, so only the returned Subscription removes it.
    auto entry = frame::insertService(nullptr, name, std::move(handler));
    if (!entry)
        return {};
    // The lambda holds the shared_ptr, keeping the handler alive for as long as the Subscription.
    return Subscription([entry] { frame::removeService(entry); });
}

Subscription subscribeHostEvent(std::string_view name, HookFunction handler) {
    auto entry = frame::insertHook(nullptr, name, std::move(handler));
    return Subscription([entry] { frame::removeHook(entry); });
}

bool hasService(std::string_view name) {
    auto& r = frame::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.services.contains(name);
}

}  // namespace runtime

intptr_t callServiceRaw(std::string_view name, void* payload, const std::type_info& type) {
    std::shared_ptr<runtime::frame::ServiceHandler> handler;
    {
        auto& r = runtime::frame::registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.services.find(name);
        // An unknown name answers -1, the same as a call that yields no value.
        if (it == r.services.end())
            return -1;
        handler = it->second;
    }
    // The call runs on the copied shared_ptr, so a concurrent removal cannot free the handler
    // during the call.
    return handler->callback.call(payload, type).value_or(-1);
}

int fireHostEventRaw(std::string_view name, void* payload, const std::type_info& type) {
    std::vector<std::shared_ptr<runtime::frame::HookHandler>> subscribers;
    {
        auto& r = runtime::frame::registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.hooks.find(name);
        if (it == r.hooks.end())
            return 0;
        // The list is copied, so hooks added or removed while this event fires do not change this
        // round.
        subscribers = it->second;
    }
    for (const auto& handler : subscribers) {
        // The first nonzero answer ends the chain: with subscribers answering 0, 5 and 7, the
        // result is 5 and the third is never called.
        if (const int answer = handler->callback.call(payload, type).value_or(0); answer != 0) {
            return answer;
        }
    }
    return 0;
}
