#include "tls_server.h"

#include <openssl/ssl.h>

#include <chrono>
#include <stdexcept>

namespace net_test {
namespace {

// Where the info callback finds its server, and the mark of a connection
// already counted (TLS 1.3 reports the end of a handshake again after
// post-handshake messages such as session tickets).
int serverIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
int countedIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

TlsServer::TlsServer(const Identity& identity) : server_(identity.cert.get(), identity.key.get()) {
    if (!server_.is_valid())
        throw std::runtime_error("TLS server set-up failed");
    // Without these the library stalls every reply on Nagle's algorithm and
    // drops a kept-alive connection after 5 requests.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000);
    // Longer than any pause in a test, so that the server never closes an idle
    // connection a test expects to reuse. The fixtures close the client's
    // connections before stopping, so stopping does not wait for this.
    server_.set_keep_alive_timeout(120);
    // The server's default session cache and tickets let clients resume.
    SSL_CTX* context = server_.ssl_context();
    SSL_CTX_set_ex_data(context, serverIndex(), this);
    SSL_CTX_set_info_callback(context, &TlsServer::onTlsInfo);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("cannot bind the TLS server");
}

TlsServer::~TlsServer() {
    openGate();
    if (thread_.joinable()) {
        // stop() before the accept loop runs would be lost.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server_.stop();
        thread_.join();
    }
}

void TlsServer::start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void TlsServer::noteConnection(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    clientPorts_.insert(request.remote_port);
}

std::size_t TlsServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return clientPorts_.size();
}

void TlsServer::onTlsInfo(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE))
        return;
    SSL* mutableSsl = const_cast<SSL*>(ssl);
    if (SSL_get_ex_data(ssl, countedIndex()) != nullptr)
        return;
    SSL_set_ex_data(mutableSsl, countedIndex(), mutableSsl);
    auto* server =
        static_cast<TlsServer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), serverIndex()));
    std::lock_guard lock(server->mutex_);
    ++(SSL_session_reused(ssl) ? server->handshakes_.resumed : server->handshakes_.full);
}

TlsServer::Handshakes TlsServer::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

void TlsServer::passGate() {
    std::unique_lock lock(mutex_);
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return gateOpen_; });
    --blocked_;
}

bool TlsServer::waitForBlocked(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return blocked_ >= count; });
}

void TlsServer::openGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
    changed_.notify_all();
}

}  // namespace net_test
