// Named services and host events.
//
// A service is one handler under a name; a host event has any number of
// subscribers, called in subscription order until one returns non-zero.
// Payloads are typed: a handler only receives the payload type it was
// registered for (a call with another type answers -1).
//
// Threads:
// - A handler or subscriber runs on the thread that called callService or
//   fireHostEvent, synchronously, before the call returns; the host starts no
//   thread of its own for it. Accounts' handlers are therefore called from
//   the host's threads and from the account's own threads alike.
// - Calls of one handler (or one subscriber) are serialised: a second thread
//   calling it waits until the first call returns. Different handlers run in
//   parallel.
// - A handler may be re-entered on its own thread: it may call services and
//   fire events, its own included, and may remove itself.
// - No lock of the registry is held while a handler runs. Removing a handler
//   (an account's handlers go when the account is destroyed) waits for a call
//   of it in progress on another thread; calls that start afterwards answer
//   as if it did not exist (-1 for a service, 0 for an event subscriber).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <typeinfo>
#include <utility>

using ServiceFunction = std::function<intptr_t(void* payload, const std::type_info& type)>;
using HookFunction = std::function<int(void* payload, const std::type_info& type)>;

// Calls the service; -1 when there is none under that name (or it rejects the type).
intptr_t callServiceRaw(std::string_view name, void* payload, const std::type_info& type);
template <class P>
intptr_t callService(std::string_view name, P payload) {
    return callServiceRaw(name, &payload, typeid(P));
}

// Notifies the event's subscribers; returns the first non-zero answer, else 0.
int fireHostEventRaw(std::string_view name, void* payload, const std::type_info& type);
template <class P>
int fireHostEvent(std::string_view name, P& payload) {
    return fireHostEventRaw(name, &payload, typeid(P));
}
