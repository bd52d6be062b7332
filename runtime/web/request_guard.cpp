#include "runtime/web/request_guard.h"

#include <array>

#include "host/utils.h"

namespace runtime::web {

std::string newToken() {
    std::array<uint8_t, 32> bytes{};
    // fillRandom fills all 32 bytes, and hexEncode turns them into the 64 hexadecimal digits the
    // header promises.
    fillRandom(bytes);
    return hexEncode(bytes);
}

bool sameSecret(std::string_view a, std::string_view b) {
    // Differing lengths return at once, so the time taken shows only whether the lengths match.
    if (a.size() != b.size())
        return false;
    // Every byte is looked at, whatever the first difference.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

namespace {

bool isLoopbackName(std::string_view name) {
    return name == "127.0.0.1" || compareTextNoCase(name, "localhost") == 0;
}

bool isOwnAuthority(std::string_view authority, uint16_t port) {
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    return isLoopbackName(authority.substr(0, colon)) &&
           authority.substr(colon + 1) == std::to_string(port);
}

}  // namespace

bool isOwnHost(std::string_view host, uint16_t port) {
    return isOwnAuthority(host, port);
}

bool isOwnOrigin(std::string_view origin, uint16_t port) {
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme))
        return false;
    return isOwnAuthority(origin.substr(scheme.size()), port);
}

std::string sessionCookieName(uint16_t port) {
    return "veltrana_session_" + std::to_string(port);
}

std::string sessionCookie(uint16_t port, std::string_view token) {
    // Plain http on loopback: no Secure, which would keep the cookie from being sent.
    return sessionCookieName(port) + "=" + std::string(token) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string_view> cookieValue(std::string_view cookieHeader, std::string_view name) {
    while (!cookieHeader.empty()) {
        const auto end = cookieHeader.find(';');
        // Only leading spaces are trimmed. A pair without '=' is skipped, and the first pair whose
        // name matches wins: "a=1; b=2" with name "b" gives "2".
        std::string_view pair = cookieHeader.substr(0, end);
        cookieHeader =
            end == std::string_view::npos ? std::string_view{} : cookieHeader.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
    }
    return std::nullopt;
}

}  // namespace runtime::web
