/*
 * Delivers acknowledgements to process-wide subscribers, either at once or, inside a HostCall
 * scope, after the outermost scope on that thread ends. The depth counter and the held-back list
 * are thread_local, so scopes and deferrals on one thread never affect another.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/acks.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/process_registries.h"
#include "runtime/base/subscriber_list.h"
#include "runtime/log/log.h"

namespace runtime {
namespace {

using Subscribers = base::SubscriberList<AckSubscriber>;

Subscribers& subscribers() {
    // The registry reference is fetched once and kept, since it stays valid until the process
    // ends.
    static Subscribers& instance = processRegistry<Subscribers>(RegistryId::Acks);
    return instance;
}

thread_local int hostCallDepth = 0;
thread_local std::vector<Ack> heldBack;

void deliver(const Ack& ack) {
    subscribers().notifyEach(
        [](const std::exception& error) {
            log::write("acks",
                       std::string("an acknowledgement subscriber failed: ") + error.what());
        },
        ack);
}

Ack makeAck(std::string_view module, MCONTACT contact, AckType type, AckResult result,
            intptr_t handle, AckParam param) {
    return Ack{std::string(module), contact, type, result, handle, std::move(param)};
}

}  // namespace

Subscription subscribeAcks(AckSubscriber subscriber) {
    return subscribers().subscribe(std::move(subscriber));
}

HostCall::HostCall() {
    ++hostCallDepth;
}

HostCall::~HostCall() {
    if (--hostCallDepth > 0)
        return;
    // Delivered outside the scope: a subscriber that reports again is no
    // longer inside the host's call.
    while (!heldBack.empty()) {
        std::vector<Ack> due;
        due.swap(heldBack);
        for (const Ack& ack : due)
            deliver(ack);
    }
}

bool insideHostCall() {
    return hostCallDepth > 0;
}

}  // namespace runtime

void reportAck(std::string_view module, MCONTACT contact, AckType type, AckResult result,
               intptr_t handle, AckParam param) {
    runtime::deliver(runtime::makeAck(module, contact, type, result, handle, std::move(param)));
}

void reportAckLater(std::string_view module, MCONTACT contact, AckType type, AckResult result,
                    intptr_t handle, AckParam param) {
    Ack ack = runtime::makeAck(module, contact, type, result, handle, std::move(param));
    // Outside any scope there is nothing to wait for, so the ack goes out now on this thread.
    if (runtime::insideHostCall()) {
        runtime::heldBack.push_back(std::move(ack));
    } else {
        runtime::deliver(ack);
    }
}
