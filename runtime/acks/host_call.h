// Acknowledgements on the host's side: subscribers, and the scope that marks
// a call from the host into a plug-in operation.
//
// reportAck (host/acks.h) delivers to every subscriber before it returns.
// reportAckLater inside a HostCall scope is held back until the outermost
// scope on that thread ends, that is, until the operation has returned to the
// host; outside any scope (a plug-in's own thread) it is delivered at once.
// The host program (and tests) put a HostCall around every call into a
// plug-in operation: ChangeStatus, SendText, OfferFile, ...
//
// Thread safety: safe from any thread. Subscribers are called without any
// runtime lock held, on the reporting thread; the calls of one subscriber are
// serialised, and once its Subscription is gone it is not called again.
#pragma once

#include <functional>
#include <utility>

#include "host/acks.h"
#include "runtime/base/subscription.h"

namespace runtime {

using AckSubscriber = std::function<void(const Ack&)>;
[[nodiscard]] Subscription subscribeAcks(AckSubscriber subscriber);

class HostCall {
  public:
    HostCall();
    ~HostCall();  // the outermost scope delivers this thread's held-back acks
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
};

// True while the calling thread is inside a HostCall scope.
bool insideHostCall();

// Runs fn inside a HostCall scope and returns its result.
template <class Fn>
decltype(auto) hostCall(Fn&& fn) {
    HostCall scope;
    return std::forward<Fn>(fn)();
}

}  // namespace runtime
