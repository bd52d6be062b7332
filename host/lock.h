// The host's lock and pointer list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// A plain mutual-exclusion lock (BasicLockable: use it with std::lock_guard).
class HostLock {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};
using HostLockGuard = std::lock_guard<HostLock>;

// An unsorted list of pointers in insertion order, searched by identity. Not
// thread-safe. When Owning is true the list deletes what it still holds when
// it is destroyed.
template <class T, bool Owning = false>
class PointerList {
  public:
    PointerList() = default;
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;
    ~PointerList() {
        if constexpr (Owning) {
            // Take the items out first: a destructor may look at the list.
            std::vector<T*> items;
            items.swap(items_);
            for (T* item : items)
                delete item;
        }
    }

    void insert(T* item) { items_.push_back(item); }
    // Index of the item, or -1.
    std::ptrdiff_t indexOf(const T* item) const {
        auto it = std::find(items_.begin(), items_.end(), item);
        return it == items_.end() ? -1 : it - items_.begin();
    }
    // Removes the item without deleting it; false when it is not in the list.
    bool remove(const T* item) {
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it == items_.end())
            return false;
        items_.erase(it);
        return true;
    }
    std::size_t size() const { return items_.size(); }
    T* operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<T*> items_;
};
