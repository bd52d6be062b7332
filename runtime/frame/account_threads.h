// What the runtime keeps about each live account object: the plug-in that
// made it and the threads it runs (its registry: account_registry.h).
// Internal to the runtime.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMPluginBase;
class PROTO_INTERFACE;

namespace runtime::frame {

struct AccountState {
    PROTO_INTERFACE* account = nullptr;
    std::string module;
    const CMPluginBase* plugin = nullptr;  // whose factory made it; nullptr if none

    // One of the account's threads. It runs bodies one after another and
    // waits, parked, between them: a send after the first must not pay for a
    // new thread. Guarded by threadsMutex.
    struct ThreadSlot {
        std::function<void()> body;  // handed over, not yet taken
        bool quit = false;           // leave instead of waiting for a body
        bool finished = false;       // the thread's function has returned
        std::condition_variable wake;
    };
    struct OwnedThread {
        std::thread thread;
        std::shared_ptr<ThreadSlot> slot;
    };
    // Parked threads kept at most; more end when their body returns.
    static constexpr std::size_t kMaxParked = 2;

    std::mutex threadsMutex;
    std::condition_variable threadsChanged;
    std::vector<OwnedThread> threads;                 // not joined yet
    std::vector<std::shared_ptr<ThreadSlot>> parked;  // waiting for a body
    std::size_t running = 0;                          // bodies not yet returned
    std::size_t joining = 0;                          // threads taken out of the list, being joined
    std::size_t joiners = 0;  // joins in progress: no thread parks meanwhile
};

// Joins every thread of the account, also those started meanwhile, until none
// is left. Throws std::logic_error when called from one of those threads.
void joinAccountThreads(AccountState& state);
// Throws std::logic_error when the calling thread is one of the account's.
void refuseFromOwnThread(AccountState& state);

}  // namespace runtime::frame
