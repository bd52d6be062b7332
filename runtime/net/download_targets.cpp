/*
 * Keeps a process-wide map from target path to a weak reference of its shared state, and marks
 * each downloading thread with its ActiveDownload and that state through thread-locals.
 * DownloadTarget adds and removes the map entry; ActiveDownload looks the path up once, when it is
 * constructed. announceDownloadLength and the detail functions then reach the state through the
 * thread-locals, with no lookup by path.
 */
#include "runtime/net/download_targets.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/base/process_registries.h"

namespace runtime::net {

struct TargetState {
    std::wstring path;
    DownloadTarget::LengthCallback onLength;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<NetUser::Waker*> wakers;  // guarded by mutex
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, std::weak_ptr<TargetState>> targets;
};

Registry& registry() {
    static Registry& instance = processRegistry<Registry>(RegistryId::DownloadTargets);
    return instance;
}

// ActiveDownloads nest on one thread: each keeps the one before it in previous_, and its
// destructor restores that one and its state.
thread_local ActiveDownload* currentDownload = nullptr;
thread_local std::shared_ptr<TargetState> currentState;

}  // namespace

DownloadTarget::DownloadTarget(std::wstring path, LengthCallback onLength)
    : state_(std::make_shared<TargetState>()) {
    state_->path = std::move(path);
    state_->onLength = std::move(onLength);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A weak reference: the map never keeps a state alive, and it overwrites the entry of any
    // target already registered for the path.
    r.targets[state_->path] = state_;
}

DownloadTarget::~DownloadTarget() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.targets.find(state_->path);
    // Erases only this target's own entry, so a newer target registered for the same path stays.
    if (it != r.targets.end() && it->second.lock() == state_)
        r.targets.erase(it);
}

void DownloadTarget::cancel() {
    std::lock_guard lock(state_->mutex);
    // The flag is set and the wakers are woken under the lock that removeWaker takes, so once
    // removeWaker has returned, that waker is never woken again.
    state_->cancelled.store(true);
    for (NetUser::Waker* waker : state_->wakers)
        waker->wake();
}

bool DownloadTarget::cancelled() const {
    return state_->cancelled.load();
}

ActiveDownload::ActiveDownload(const std::wstring& path, int64_t maxBytes)
    : previous_(currentDownload), maxBytes_(maxBytes) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // When the target is gone, lock() gives null and nothing watches this download.
        if (auto it = r.targets.find(path); it != r.targets.end())
            state_ = it->second.lock();
    }
    currentDownload = this;
    currentState = state_;
}

ActiveDownload::~ActiveDownload() {
    currentDownload = previous_;
    currentState = previous_ ? previous_->state_ : nullptr;
}

bool ActiveDownload::cancelled() const {
    return state_ && state_->cancelled.load();
}

bool announceDownloadLength(int64_t bytes) {
    ActiveDownload* download = currentDownload;
    // With maxBytes 1000, 5000 is refused; -1 (no length) passes.
    if (download && bytes > download->maxBytes_) {
        download->lengthRefused_ = true;
        return false;
    }
    // This copy keeps the state alive while the callback runs outside any lock.
    const std::shared_ptr<TargetState> state = currentState;
    if (state && state->onLength)
        state->onLength(bytes);
    return true;
}

namespace detail {

std::shared_ptr<TargetState> currentTarget() {
    return currentState;
}

bool isCancelled(const TargetState& state) {
    return state.cancelled.load();
}

void addWaker(TargetState& state, NetUser::Waker& waker) {
    std::lock_guard lock(state.mutex);
    state.wakers.push_back(&waker);
}

void removeWaker(TargetState& state, NetUser::Waker& waker) {
    std::lock_guard lock(state.mutex);
    std::erase(state.wakers, &waker);
}

}  // namespace detail
}  // namespace runtime::net
