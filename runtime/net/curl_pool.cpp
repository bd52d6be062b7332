#include "runtime/net/curl_pool.h"

namespace runtime::net {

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
    return slot;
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
