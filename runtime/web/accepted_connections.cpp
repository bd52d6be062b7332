#include "runtime/web/accepted_connections.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

namespace runtime::web {

namespace {

bool isAcceptedConnectionOn(int fd, uint16_t port) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        length != sizeof(local) || local.sin_family != AF_INET || local.sin_port != htons(port) ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return false;
    int listening = 0;
    length = sizeof(listening);
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 0;
}

}  // namespace

void shutDownAcceptedConnections(uint16_t port) {
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{})
            fds.push_back(fd);
    }
    for (const int fd : fds) {
        // A number read a moment ago may name another file by now: look at a
        // duplicate, which stays what it is while it is checked and shut down.
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            continue;
        if (isAcceptedConnectionOn(own, port))
            shutdown(own, SHUT_RDWR);
        close(own);
    }
}

}  // namespace runtime::web
