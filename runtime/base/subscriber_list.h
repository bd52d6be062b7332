// A list of subscribers that are called without the list's lock held.
//
// notify() copies the subscribers under the lock and calls them after letting
// it go, so a subscriber may subscribe, unsubscribe or notify again (on any
// thread) without a deadlock. Each subscriber is a GuardedCallback: ending its
// Subscription waits for a call in progress on another thread (so its
// captures may die right after), may be done from inside its own call, and
// keeps it from being called again, even by a notify() that copied the list
// before. A subscriber added during a notify() is called from the next one on.
//
// Ownership: a Subscription refers to its list; the list must outlive every
// Subscription it handed out (the runtime keeps its lists in process
// registries, which live until the end of the process).
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/base/guarded_callback.h"
#include "runtime/base/subscription.h"

namespace runtime::base {

template <class Fn>
class SubscriberList {
    using Entry = GuardedCallback<Fn>;

  public:
    // The subscribers at one moment, in the order they subscribed.
    class Snapshot {
      public:
        bool empty() const { return entries_.empty(); }

        // Calls every subscriber still subscribed; an exception stops the
        // round and goes to the caller.
        template <class... Args>
        void notify(const Args&... args) const {
            for (const auto& entry : entries_)
                entry->call(args...);
        }

        // Calls every subscriber still subscribed; one that throws a
        // std::exception is reported to onFailure and the others are still
        // called.
        template <class OnFailure, class... Args>
        void notifyEach(OnFailure&& onFailure, const Args&... args) const {
            for (const auto& entry : entries_) {
                try {
                    entry->call(args...);
                } catch (const std::exception& error) {
                    onFailure(error);
                }
            }
        }

      private:
        friend class SubscriberList;
        std::vector<std::shared_ptr<Entry>> entries_;
    };

    SubscriberList() = default;
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;

    [[nodiscard]] Subscription subscribe(Fn fn) {
        auto entry = std::make_shared<Entry>(std::move(fn));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(entry);
        }
        return Subscription([this, entry] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::erase(entries_, entry);
            }
            entry->retire();
        });
    }

    Snapshot snapshot() const {
        Snapshot copy;
        std::lock_guard<std::mutex> lock(mutex_);
        copy.entries_ = entries_;
        return copy;
    }

    template <class... Args>
    void notify(const Args&... args) const {
        snapshot().notify(args...);
    }

    template <class OnFailure, class... Args>
    void notifyEach(OnFailure&& onFailure, const Args&... args) const {
        snapshot().notifyEach(std::forward<OnFailure>(onFailure), args...);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace runtime::base
