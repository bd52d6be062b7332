// The one log line written for every HTTP request.
//
// It names the method, the address without user information, query or
// fragment (for a request flagged secret, not even the path) and the outcome.
// Headers and bodies are never logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/net.h"

namespace runtime::net {

// "https://host[:port]/path", or "https://host[:port]/ (credentials)" with http::kSecret.
std::string loggableAddress(std::string_view url, uint32_t flags);

// "HTTP GET <address> -> <outcome>".
void logOutcome(const HttpRequest& request, std::string_view outcome);

}  // namespace runtime::net
