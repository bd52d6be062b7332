// The seam between the host's HTTP operations and the wire.
//
// executeHttpRequest and downloadToFile check and log every request and hand
// it to the installed Transport, which moves the bytes. The default is libcurl;
// tests install a scripted one (runtime/testing/scripted_http.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/net.h"

namespace runtime::net {

// Receives the reply body as it arrives, in order; returning false stops the
// transfer (the exchange then has no reply).
using BodySink = std::function<bool(std::string_view chunk)>;

// What came back from one exchange.
struct Exchange {
    bool replied = false;  // false: no reply at all
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // Why there is no reply, for the log: a fixed text that carries nothing of
    // the request (no address, no header, no body).
    std::string error;
    // The address that gave the reply (or failed) after redirects were
    // followed; empty when it is the request's own.
    std::string finalUrl;
    // Where a redirect that was not followed points; empty when there was none.
    std::string redirectUrl;
    // No reply because a redirect led to an address that is not https
    // (finalUrl, or redirectUrl, names it).
    bool redirectRefused = false;
};

class Transport {
  public:
    virtual ~Transport() = default;
    // Performs request on behalf of user and blocks until it ended. Called on
    // many threads at once, also for one user. A request in flight must end
    // soon after the user is cancelled (see NetUser::InFlight).
    virtual Exchange perform(NetUser& user, const HttpRequest& request, const BodySink& sink) = 0;
};

// The transport in use: the installed one, else libcurl.
Transport& currentTransport();
// Installs transport (nullptr: back to libcurl) and gives the previous one.
// Install before requests start and restore after they all ended.
Transport* installTransport(Transport* transport);

}  // namespace runtime::net
