/*
 * Keeps a per-user cancel switch and an abort counter. InFlight lists a request's waker with its
 * user, and with the current download target if there is one, for the request's lifetime.
 * setCancelled and abortInFlight take the user's lock and wake every listed waker. The woken
 * transport then asks InFlight::cancelled, which compares the abort count with the one read when
 * the request started.
 */
#include "runtime/net/net_user.h"

#include <algorithm>

#include "runtime/net/curl_pool.h"
#include "runtime/net/download_targets.h"

NetUser::NetUser(std::string module, std::wstring displayName, uint32_t flags)
    : module(std::move(module)),
      displayName(std::move(displayName)),
      flags(flags),
      curlPool_(std::make_unique<runtime::net::CurlPool>()) {}

NetUser::~NetUser() = default;

void NetUser::setCancelled(bool cancelled) {
    std::lock_guard lock(mutex_);
    cancelled_.store(cancelled, std::memory_order_release);
    if (cancelled) {
        for (Waker* waker : inFlight_)
            waker->wake();
    }
}

void NetUser::abortInFlight() {
    std::lock_guard lock(mutex_);
    // The count changes under the same lock that guards the list, so a request listing itself at
    // this moment is either woken here or reads a count that already includes this abort.
    aborts_.fetch_add(1, std::memory_order_acq_rel);
    for (Waker* waker : inFlight_)
        waker->wake();
}

// The abort count is read before the request is listed: an abort in between
// ends it too, so no abort misses a request that was already being made.
NetUser::InFlight::InFlight(NetUser& user, Waker& waker)
    : user_(user),
      waker_(waker),
      abortsAtStart_(user.aborts_.load(std::memory_order_acquire)),
      target_(runtime::net::detail::currentTarget()) {
    {
        std::lock_guard lock(user_.mutex_);
        user_.inFlight_.push_back(&waker_);
    }
    if (target_)
        runtime::net::detail::addWaker(*target_, waker_);
}

NetUser::InFlight::~InFlight() {
    if (target_)
        runtime::net::detail::removeWaker(*target_, waker_);
    std::lock_guard lock(user_.mutex_);
    auto& list = user_.inFlight_;
    // Removed under the lock, so a cancelling thread never wakes a waker whose request has ended.
    list.erase(std::find(list.begin(), list.end(), &waker_));
}

// Example: abortsAtStart_ is 3 and one abortInFlight later makes aborts_ 4, so this request
// reports cancelled. A request started afterwards reads 4 and does not.
bool NetUser::InFlight::cancelled() const {
    return user_.isCancelled() || user_.aborts_.load(std::memory_order_acquire) != abortsAtStart_ ||
           (target_ && runtime::net::detail::isCancelled(*target_));
}
