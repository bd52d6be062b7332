// A plain TCP listener on 127.0.0.1 and an ephemeral port that speaks no
// protocol at all: it counts the connections made to it and closes each at
// once. Stands beside a test's HTTPS server where nothing may arrive in clear.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace net_test {

class PlainListener {
  public:
    PlainListener();  // throws std::runtime_error when it cannot listen
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int port() const { return port_; }
    // Connections accepted so far, and one more while any waits to be
    // accepted, so that a connection just made is never missed.
    std::size_t connectionCount() const;

  private:
    void acceptLoop();

    int socket_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace net_test
