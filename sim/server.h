#pragma once
// quorvel-sim: the Quorvel service's REST API over HTTPS on 127.0.0.1, for
// end-to-end tests (in-process) and the demo (the quorvel-sim program).
//
// Every host name of the service (api., apis., upload., pics.quorvel.example)
// arrives on the one listener; clients map them to 127.0.0.1:port (libcurl
// CONNECT_TO) and verify TLS against caFile(). Control of the state, fault
// injection and the request log are available directly through this class
// and over HTTP under "/_control/" (see sim/README.md).
//
// Thread safety: every method may be called from any thread while requests
// are served. stop() (also run by the destructor) joins every thread the
// server started, waking requests held by a delay fault.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "sim/auto_reply.h"
#include "sim/faults.h"
#include "sim/request_log.h"
#include "sim/state.h"

namespace quorvel_sim {

struct ServerOptions {
    // 0: a free port.
    int port = 0;
    // Where the CA certificate (PEM) goes; empty: a temporary file, removed at stop.
    std::string caFile;
    // Empty: the build's QUORVEL_APPLICATION_KEY and QUORVEL_APPLICATION_SECRET.
    std::string applicationKey;
    std::string applicationSecret;
    // Load the demo data set.
    bool demo = false;
    // 0: sessions live until expired by control.
    std::chrono::seconds sessionLifetime{3600};
    // How long the demo friend takes to answer.
    std::chrono::milliseconds autoReplyDelay{1500};
    // "api_server" of login replies; empty: the member is left out.
    std::string apiServer = "https://apis.quorvel.example/";
    // false: private conversations list only the viewer as participant.
    bool listPrivatePeer = true;
    // Request threads; each open keep-alive connection holds one.
    std::size_t threads = 32;
};

// TLS handshakes the server completed: full ones and resumed sessions.
struct TlsHandshakes {
    std::size_t full = 0;
    std::size_t resumed = 0;
};

std::string defaultApplicationKey();
std::string defaultApplicationSecret();

class Server {
  public:
    // Makes the certificates, writes the CA file, binds and starts serving.
    // Throws std::runtime_error when any of that fails.
    static std::unique_ptr<Server> start(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    const std::string& caFile() const;
    const std::string& controlToken() const;
    const std::string& applicationKey() const;
    const std::string& applicationSecret() const;

    State& state();
    Faults& faults();
    RequestLog& requests();
    TlsHandshakes tlsHandshakes() const;
    void setAutoReply(const std::string& uid, AutoReplySpec spec);
    void clearAutoReply(const std::string& uid);

    void stop();

  private:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel_sim
