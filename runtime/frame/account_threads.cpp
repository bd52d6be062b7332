// Threads owned by accounts: started through PROTO_INTERFACE, joined by the
// host before the account goes.
//
// A thread whose body returned waits for the account's next body instead of
// ending (at most AccountState::kMaxParked of them), and an account that
// starts its first thread starts a spare beside it. So a body, a send after
// login among them, usually starts on a waiting thread: a wake-up instead of
// a new thread. A join ends the waiting threads too, so a stopped account
// keeps none.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/proto.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/account_threads.h"
#include "runtime/log/log.h"
#include "runtime/net/net_control.h"

namespace runtime::frame {
namespace {

using OwnedThread = AccountState::OwnedThread;
using ThreadSlot = AccountState::ThreadSlot;

// Takes the threads that have ended out of the list; the caller joins them
// and then calls joinTaken.
std::vector<OwnedThread> takeFinished(AccountState& state) {
    std::vector<OwnedThread> finished;
    std::erase_if(state.threads, [&](OwnedThread& owned) {
        if (!owned.slot->finished)
            return false;
        finished.push_back(std::move(owned));
        return true;
    });
    state.joining += finished.size();
    return finished;
}

void joinTaken(AccountState& state, std::vector<OwnedThread>& taken) {
    for (auto& owned : taken)
        owned.thread.join();
    std::lock_guard<std::mutex> lock(state.threadsMutex);
    state.joining -= taken.size();
    state.threadsChanged.notify_all();
}

void runBody(const std::string& module, std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        runtime::log::write(module,
                            std::string("account thread ended by an exception: ") + error.what());
    } catch (...) {
        runtime::log::write(module, "account thread ended by an unknown exception");
    }
    // Whatever the body captured (plug-in objects among them) goes now, while
    // the account's owner still waits for this thread.
    body = nullptr;
}

// What every account thread does: run the bodies it is handed, waiting
// between them, until it is told to leave or is not needed any more.
void threadMain(const std::shared_ptr<AccountState>& state, const std::shared_ptr<ThreadSlot>& slot,
                const std::string& module) {
    std::unique_lock<std::mutex> lock(state->threadsMutex);
    for (;;) {
        slot->wake.wait(lock, [&] { return slot->body || slot->quit; });
        if (!slot->body)
            break;
        std::function<void()> body = std::move(slot->body);
        slot->body = nullptr;
        lock.unlock();
        runBody(module, body);
        lock.lock();
        --state->running;
        state->threadsChanged.notify_all();
        if (state->joiners > 0 || state->parked.size() >= AccountState::kMaxParked)
            break;
        state->parked.push_back(slot);
    }
    slot->finished = true;
    state->threadsChanged.notify_all();
}

// Starts a thread that runs `body` (none: it waits for one). Called with
// threadsMutex held; false when the system refused a thread.
bool startThread(const std::shared_ptr<AccountState>& state, const std::string& module,
                 std::function<void()> body) {
    auto slot = std::make_shared<ThreadSlot>();
    const bool hasBody = static_cast<bool>(body);
    slot->body = std::move(body);
    try {
        std::thread thread([state, slot, module] { threadMain(state, slot, module); });
        state->threads.push_back({std::move(thread), slot});
    } catch (const std::system_error& error) {
        runtime::log::write(module, std::string("cannot start a thread: ") + error.what());
        return false;
    }
    if (!hasBody)
        state->parked.push_back(std::move(slot));
    return true;
}

// Tells the waiting threads to leave; they are joined like the others.
void endParked(AccountState& state) {
    for (const auto& slot : state.parked) {
        slot->quit = true;
        slot->wake.notify_one();
    }
    state.parked.clear();
}

}  // namespace

void refuseFromOwnThread(AccountState& state) {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(state.threadsMutex);
    for (const auto& owned : state.threads) {
        if (owned.thread.get_id() == self) {
            throw std::logic_error("an account's threads cannot be joined from one of them");
        }
    }
}

void joinAccountThreads(AccountState& state) {
    refuseFromOwnThread(state);
    std::unique_lock<std::mutex> lock(state.threadsMutex);
    ++state.joiners;
    for (;;) {
        endParked(state);
        if (state.threads.empty()) {
            // Another caller may still be joining threads it took out.
            if (state.joining == 0)
                break;
            state.threadsChanged.wait(lock);
            continue;
        }
        std::vector<OwnedThread> batch;
        batch.swap(state.threads);
        state.joining += batch.size();
        lock.unlock();
        joinTaken(state, batch);
        lock.lock();
    }
    --state.joiners;
}

}  // namespace runtime::frame

void PROTO_INTERFACE::startAccountThread(std::function<void()> body) {
    auto state = runtime::frame::accountState(this);
    if (!state) {
        runtime::log::write(moduleName, "thread refused: the account is not registered");
        return;
    }
    std::vector<runtime::frame::AccountState::OwnedThread> finished;
    {
        std::lock_guard<std::mutex> lock(state->threadsMutex);
        finished = runtime::frame::takeFinished(*state);
    }
    runtime::frame::joinTaken(*state, finished);

    std::unique_lock<std::mutex> lock(state->threadsMutex);
    ++state->running;
    if (!state->parked.empty()) {
        auto slot = std::move(state->parked.back());
        state->parked.pop_back();
        slot->body = std::move(body);
        // Woken after the unlock, the thread need not wait for the mutex.
        lock.unlock();
        slot->wake.notify_one();
        return;
    }
    const bool first = state->threads.empty();
    if (!runtime::frame::startThread(state, moduleName, std::move(body))) {
        --state->running;
        return;
    }
    // A spare for the next body, while nothing is being joined; without
    // one, its caller would wait for a new thread.
    if (first && state->joiners == 0)
        runtime::frame::startThread(state, moduleName, nullptr);
}

namespace runtime {

void stopAccount(PROTO_INTERFACE& account) {
    auto state = frame::accountState(&account);
    if (state)
        frame::refuseFromOwnThread(*state);
    account.RequestStop();
    NetConnection connection = account.netConnection;
    if (connection != nullptr)
        net::setCancelled(connection, true);
    if (state)
        frame::joinAccountThreads(*state);
    if (connection != nullptr)
        net::setCancelled(connection, false);
}

bool waitForAccountThreads(const PROTO_INTERFACE& account, std::chrono::milliseconds guard) {
    auto state = frame::accountState(&account);
    if (!state)
        return true;
    {
        std::unique_lock<std::mutex> lock(state->threadsMutex);
        if (!state->threadsChanged.wait_for(lock, guard, [&] { return state->running == 0; })) {
            return false;
        }
    }
    frame::joinAccountThreads(*state);
    return true;
}

bool waitForIdleAccount(const PROTO_INTERFACE& account, std::chrono::milliseconds guard) {
    auto state = frame::accountState(&account);
    if (!state)
        return true;
    std::unique_lock<std::mutex> lock(state->threadsMutex);
    return state->threadsChanged.wait_for(lock, guard, [&] { return state->running == 0; });
}

std::size_t accountThreadCount(const PROTO_INTERFACE& account) {
    auto state = frame::accountState(&account);
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->threadsMutex);
    return static_cast<std::size_t>(std::count_if(
        state->threads.begin(), state->threads.end(),
        [](const frame::AccountState::OwnedThread& owned) { return !owned.slot->finished; }));
}

std::size_t runningAccountThreads(const PROTO_INTERFACE& account) {
    auto state = frame::accountState(&account);
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->threadsMutex);
    return state->running;
}

}  // namespace runtime
