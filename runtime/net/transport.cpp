/*
 * Keeps an atomically swappable transport pointer. While none is installed, a function-local
 * CurlTransport built on first use serves every request.
 */
#include "runtime/net/transport.h"

#include <atomic>

#include "runtime/net/curl_transport.h"

namespace runtime::net {
namespace {

std::atomic<Transport*> installed{nullptr};

}  // namespace

Transport& currentTransport() {
    if (Transport* transport = installed.load(std::memory_order_acquire))
        return *transport;
    static CurlTransport curl;
    return curl;
}

Transport* installTransport(Transport* transport) {
    return installed.exchange(transport, std::memory_order_acq_rel);
}

}  // namespace runtime::net
