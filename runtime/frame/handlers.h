// The runtime side of named services and host events (host/services.h):
// registrations for the host program and tests, and the per-account
// registrations that PROTO_INTERFACE makes and releases.
//
// Thread safety: everything here is safe from any thread. Handlers are called
// without the registry's lock held; a handler that is being removed finishes
// its call in progress first (see guarded_callback.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "host/services.h"
#include "runtime/base/subscription.h"

namespace runtime {

// Registers a service under name; an empty Subscription when the name is
// taken (the first registration stays, a log line says so).
[[nodiscard]] Subscription registerService(std::string_view name, ServiceFunction handler);
// Subscribes to a host event; subscribers are called in subscription order.
[[nodiscard]] Subscription subscribeHostEvent(std::string_view name, HookFunction handler);

// Typed forms: the handler sees only payloads of type P; a service called with
// another type answers -1, a hook ignores the payload (answers 0).
template <class P>
[[nodiscard]] Subscription registerTypedService(std::string_view name,
                                                std::function<intptr_t(P&)> handler) {
    return registerService(name, [handler = std::move(handler)](void* p, const std::type_info& t) {
        if (t != typeid(P))
            return intptr_t{-1};
        return handler(*static_cast<P*>(p));
    });
}
template <class P>
[[nodiscard]] Subscription subscribeTypedHostEvent(std::string_view name,
                                                   std::function<int(P&)> handler) {
    return subscribeHostEvent(name,
                              [handler = std::move(handler)](void* p, const std::type_info& t) {
                                  if (t != typeid(P))
                                      return 0;
                                  return handler(*static_cast<P*>(p));
                              });
}

bool hasService(std::string_view name);

}  // namespace runtime

namespace runtime::frame {

// Registrations owned by an account (owner), released together.
bool addOwnedService(const void* owner, std::string_view name, ServiceFunction handler);
void addOwnedHook(const void* owner, std::string_view event, HookFunction handler);
// Removes every service and hook of owner, waiting for their calls in progress.
void removeHandlersOf(const void* owner);

}  // namespace runtime::frame
