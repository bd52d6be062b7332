// Process set-up of the HTTP library and control of network users.
#include "runtime/net/net_control.h"

#include <curl/curl.h>
#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

#include "runtime/log/log.h"
#include "runtime/net/net_user.h"

namespace runtime::net {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            runtime::log::write("net", "cannot initialise libcurl");
        }
        if (sodium_init() < 0)
            std::abort();  // no trustworthy random bytes
        // TLS writes to a peer that has gone raise SIGPIPE, which would end the
        // process; libcurl leaves it alone under CURLOPT_NOSIGNAL. Only the
        // default disposition is changed: a host program's own handler stays.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            std::signal(SIGPIPE, SIG_IGN);
        }
    });
}

void setCancelled(NetConnection connection, bool cancelled) {
    if (connection)
        connection->setCancelled(cancelled);
}

void releaseConnectionUser(NetConnection connection) {
    delete connection;
}

}  // namespace runtime::net

NetConnection registerConnectionUser(std::string_view module, std::wstring_view displayName,
                                     uint32_t flags) {
    return new NetUser(std::string(module), std::wstring(displayName), flags);
}

void abortRequestsInFlight(NetConnection connection) {
    if (connection)
        connection->abortInFlight();
}
