// The checks every request to the local web server passes: its token, its
// Host and, for a POST, its Origin. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::web {

inline constexpr std::string_view kTokenHeader = "X-Veltrana-Token";

// A fresh token: 32 random bytes as 64 hexadecimal digits.
std::string newToken();

// Whether two secrets are equal, in a time that does not depend on where
// they differ (only on their lengths).
bool sameSecret(std::string_view a, std::string_view b);

// "127.0.0.1:PORT" or "localhost:PORT" (any letter case): a name another
// site rebinds to this address fails, which defeats DNS rebinding.
bool isOwnHost(std::string_view host, uint16_t port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool isOwnOrigin(std::string_view origin, uint16_t port);

// Cookies are not kept apart by port, so the name carries it: two servers on
// this machine never overwrite each other's session.
std::string sessionCookieName(uint16_t port);
// The Set-Cookie value that hands the page its session.
std::string sessionCookie(uint16_t port, std::string_view token);
// The value of one cookie in a Cookie header ("a=1; b=2").
std::optional<std::string_view> cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace runtime::web
