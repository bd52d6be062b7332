/*
 * Opens a loopback TCP listener on a port the kernel picks, then runs a background thread that
 * accepts each connection, counts it in an atomic and closes it at once. The destructor sets the
 * stop flag before shutting the socket down, so the loop, woken from accept4, sees the flag and
 * exits; only then is the thread joined and the socket closed. connectionCount adds at most one
 * for connections still waiting in the backlog, found with a zero-timeout poll.
 */
#include "plain_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace net_test {

PlainListener::PlainListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialised, so sin_port is 0 and bind picks a free port, which getsockname then reads
    // back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
}

PlainListener::~PlainListener() {
    stopping_ = true;
    // Wakes the blocked accept().
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
    ::close(socket_);
}

void PlainListener::acceptLoop() {
    while (!stopping_) {
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;  // shut down, or a connection that went away meanwhile
        ++accepted_;
        ::close(connection);
    }
}

std::size_t PlainListener::connectionCount() const {
    pollfd waiting{socket_, POLLIN, 0};
    const bool pending = ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
    return accepted_ + (pending ? 1 : 0);
}

}  // namespace net_test
