// Threads owned by accounts: started through PROTO_INTERFACE, joined by the
// host before the account goes.
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/proto.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/account_state.h"
#include "runtime/log/log.h"
#include "runtime/net/net_control.h"

namespace runtime::frame {
namespace {

using OwnedThread = AccountState::OwnedThread;

// Takes the threads whose bodies have returned out of the list; the caller
// joins them and then calls doneJoining.
std::vector<OwnedThread> takeFinished(AccountState& state) {
    std::vector<OwnedThread> finished;
    std::erase_if(state.threads, [&](OwnedThread& owned) {
        if (!owned.finished->load())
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
    for (;;) {
        if (state.threads.empty()) {
            // Another caller may still be joining threads it took out.
            if (state.joining == 0)
                return;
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

    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(state->threadsMutex);
    ++state->running;
    try {
        std::thread thread([state, done, module = moduleName, body = std::move(body)]() mutable {
            runtime::frame::runBody(module, body);
            std::lock_guard<std::mutex> lock(state->threadsMutex);
            --state->running;
            done->store(true);
            state->threadsChanged.notify_all();
        });
        state->threads.push_back({std::move(thread), done});
    } catch (const std::system_error& error) {
        --state->running;
        runtime::log::write(moduleName, std::string("cannot start a thread: ") + error.what());
    }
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

std::size_t runningAccountThreads(const PROTO_INTERFACE& account) {
    auto state = frame::accountState(&account);
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->threadsMutex);
    return state->running;
}

}  // namespace runtime
