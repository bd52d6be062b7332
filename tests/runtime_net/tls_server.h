// A local HTTPS server (cpp-httplib) on 127.0.0.1 and an ephemeral port,
// for end-to-end tests of the HTTP client.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "test_certificates.h"

namespace net_test {

class TlsServer {
  public:
    explicit TlsServer(const Identity& identity);
    ~TlsServer();  // opens the gate, then stops

    httplib::Server& routes() { return server_; }
    int port() const { return port_; }
    // Call after the routes are set.
    void start();

    // Counts the TCP connections that carried requests (each has its own
    // client port). Call it from every handler.
    void noteConnection(const httplib::Request& request);
    std::size_t connectionCount() const;

    // TLS handshakes completed so far: full ones and resumed sessions.
    struct Handshakes {
        int full = 0;
        int resumed = 0;
    };
    Handshakes handshakes() const;

    // Handlers that pass the gate block there until it opens (at the latest
    // when the server ends). waitForBlocked() waits until count are inside.
    void passGate();
    bool waitForBlocked(int count);
    void openGate();

  private:
    static void onTlsInfo(const SSL* ssl, int where, int result);

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> clientPorts_;
    int blocked_ = 0;
    bool gateOpen_ = false;
    Handshakes handshakes_;
};

}  // namespace net_test
