#include "runtime/net/curl_pool.h"

namespace runtime::net {

CurlPool::CurlPool() : share_(curl_share_init()) {
    if (!share_)
        return;  // the slots work without it, only colder
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CurlPool::lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CurlPool::unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlPool::~CurlPool() {
    // Slots still with a share attached would keep curl_share_cleanup from
    // freeing it; the idle ones go first (member order does the same).
    idle_.clear();
}

// libcurl only passes kinds below CURL_LOCK_DATA_LAST; nothing may throw
// through it, so no bounds-checked access here.
void CurlPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
    static_cast<CurlPool*>(pool)->locks_[static_cast<std::size_t>(data)].lock();
}

void CurlPool::unlock(CURL*, curl_lock_data data, void* pool) {
    static_cast<CurlPool*>(pool)->locks_[static_cast<std::size_t>(data)].unlock();
}

std::unique_ptr<CurlSlot> CurlPool::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto slot = std::move(idle_.back());
            idle_.pop_back();
            return slot;
        }
    }
    auto slot = std::make_unique<CurlSlot>();
    slot->multi.reset(curl_multi_init());
    slot->easy.reset(curl_easy_init());
    if (!slot->multi || !slot->easy)
        return nullptr;
    reset(*slot);
    return slot;
}

void CurlPool::reset(CurlSlot& slot) {
    curl_easy_reset(slot.easy.get());
    // Attached again after every reset, which puts the session cache's size
    // back to the share's own.
    if (share_)
        curl_easy_setopt(slot.easy.get(), CURLOPT_SHARE, share_.get());
}

void CurlPool::giveBack(std::unique_ptr<CurlSlot> slot) {
    std::unique_lock lock(mutex_);
    if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(slot));
        return;
    }
    lock.unlock();  // closing connections may take a moment; not under the lock
}

}  // namespace runtime::net
