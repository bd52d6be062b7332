// A callback that can be retired safely while other threads call it.
//
// Callers take a shared reference out of a registry (under the registry's
// lock), drop the lock and call it. retire() waits for calls in progress on
// other threads and makes later calls do nothing, so once it returns the
// callback's captures may be destroyed. Calls of one callback are serialised;
// a callback may call itself again or retire itself on its own thread.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace runtime::base {

template <class Fn>
class GuardedCallback {
  public:
    explicit GuardedCallback(Fn fn) : fn_(std::move(fn)) {}

    // The callback's answer, or nothing once it is retired.
    template <class... Args>
    auto call(Args&&... args) {
        using Result = decltype(fn_(std::forward<Args>(args)...));
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if constexpr (std::is_void_v<Result>) {
            if (alive_)
                fn_(std::forward<Args>(args)...);
            return alive_;
        } else {
            std::optional<Result> result;
            if (alive_)
                result = fn_(std::forward<Args>(args)...);
            return result;
        }
    }

    void retire() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        alive_ = false;
    }

  private:
    Fn fn_;
    std::recursive_mutex mutex_;
    bool alive_ = true;
};

}  // namespace runtime::base
