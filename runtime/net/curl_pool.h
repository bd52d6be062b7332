// The libcurl handles of one network user, kept between requests.
//
// A slot is an easy handle with a multi handle of its own; the multi handle
// holds the slot's open connections. A request takes an idle slot (the most
// recently used first, whose connection is warmest), or a new one when all
// are busy, and gives it back when it ended. So consecutive requests reuse
// one connection, and concurrent ones each get their own. libcurl's shared
// connection cache is not used: it is not safe across threads in this
// libcurl version. What is shared between the slots is the TLS session cache
// and the DNS cache: a thread that must open a connection while another holds
// the warm one resumes the TLS session instead of a full handshake.
// Thread-safe.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/net/curl_handles.h"

namespace runtime::net {

struct CurlSlot {
    MultiHandle multi;  // declared first: destroyed after the easy handle
    EasyHandle easy;
};

class CurlPool {
  public:
    // Idle slots beyond this many are closed when given back.
    static constexpr std::size_t kMaxIdle = 4;

    CurlPool();
    ~CurlPool();
    CurlPool(const CurlPool&) = delete;
    CurlPool& operator=(const CurlPool&) = delete;

    // An idle or new slot; nullptr when libcurl cannot make one.
    std::unique_ptr<CurlSlot> acquire();
    void giveBack(std::unique_ptr<CurlSlot> slot);

    // Clears the last request's options from the slot; its connections and
    // the pool's shared caches stay.
    void reset(CurlSlot& slot);

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool);
    static void unlock(CURL*, curl_lock_data data, void* pool);

    // One lock per kind of shared data; libcurl also locks the share itself.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    ShareHandle share_;  // declared before idle_: outlives every slot
    std::mutex mutex_;
    std::vector<std::unique_ptr<CurlSlot>> idle_;  // guarded by mutex_
};

}  // namespace runtime::net
