#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/acks.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/guarded_callback.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"

namespace runtime {
namespace {

using Subscriber = base::GuardedCallback<AckSubscriber>;

struct Subscribers {
    std::mutex mutex;
    std::vector<std::shared_ptr<Subscriber>> list;
};

Subscribers& subscribers() {
    static Subscribers& instance = processRegistry<Subscribers>(RegistryId::Acks);
    return instance;
}

thread_local int hostCallDepth = 0;
thread_local std::vector<Ack> heldBack;

void deliver(const Ack& ack) {
    std::vector<std::shared_ptr<Subscriber>> current;
    {
        std::lock_guard<std::mutex> lock(subscribers().mutex);
        current = subscribers().list;
    }
    for (const auto& subscriber : current) {
        try {
            subscriber->call(ack);
        } catch (const std::exception& error) {
            log::write("acks",
                       std::string("an acknowledgement subscriber failed: ") + error.what());
        }
    }
}

Ack makeAck(std::string_view module, MCONTACT contact, AckType type, AckResult result,
            intptr_t handle, AckParam param) {
    return Ack{std::string(module), contact, type, result, handle, std::move(param)};
}

}  // namespace

Subscription subscribeAcks(AckSubscriber subscriber) {
    auto entry = std::make_shared<Subscriber>(std::move(subscriber));
    {
        std::lock_guard<std::mutex> lock(subscribers().mutex);
        subscribers().list.push_back(entry);
    }
    return Subscription([entry] {
        {
            std::lock_guard<std::mutex> lock(subscribers().mutex);
            std::erase(subscribers().list, entry);
        }
        entry->retire();
    });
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
    if (runtime::insideHostCall()) {
        runtime::heldBack.push_back(std::move(ack));
    } else {
        runtime::deliver(ack);
    }
}
