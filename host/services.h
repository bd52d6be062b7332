// Named services and host events.
//
// A service is one handler under a name; a host event has any number of
// subscribers, called in subscription order until one returns non-zero.
// Payloads are typed: a handler only receives the payload type it was
// registered for (a call with another type answers -1).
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
