// A network user: what the host keeps per registered connection user.
//
// Thread-safe. The user's cancel switch ends its requests in flight and turns
// new ones away; transports register each request in flight so that
// cancelling can wake it from a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace runtime::net {
class CurlPool;
struct TargetState;
}  // namespace runtime::net

struct NetUser {
    NetUser(std::string module, std::wstring displayName, uint32_t flags);
    ~NetUser();
    NetUser(const NetUser&) = delete;
    NetUser& operator=(const NetUser&) = delete;

    const std::string module;
    const std::wstring displayName;
    const uint32_t flags;

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Setting it wakes every request in flight.
    void setCancelled(bool cancelled);
    // Ends the requests in flight now, once; later ones run as usual.
    void abortInFlight();

    // Interrupts one request's wait. Called from the cancelling thread, under
    // the user's lock: it must only signal, never block.
    class Waker {
      public:
        virtual void wake() = 0;

      protected:
        ~Waker() = default;
    };

    // Marks one request in flight for its lifetime. Check cancelled() after
    // constructing it: a cancel that came just before counts too. A request
    // made for a download whose target the host cancels counts as cancelled
    // as well (download_targets.h).
    class InFlight {
      public:
        InFlight(NetUser& user, Waker& waker);
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        bool cancelled() const;

      private:
        NetUser& user_;
        Waker& waker_;
        const uint64_t abortsAtStart_;
        std::shared_ptr<runtime::net::TargetState> target_;
    };

    // The libcurl handles that keep this user's connections alive.
    runtime::net::CurlPool& curlPool() { return *curlPool_; }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<uint64_t> aborts_{0};  // a request that began before the last one ends
    std::mutex mutex_;
    std::vector<Waker*> inFlight_;  // guarded by mutex_
    std::unique_ptr<runtime::net::CurlPool> curlPool_;
};
