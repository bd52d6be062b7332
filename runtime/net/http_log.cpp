/*
 * Renders an address for the log without its query, fragment or user part, and with its path
 * hidden when the request is flagged secret.
 */
#include "runtime/net/http_log.h"

#include "runtime/log/log.h"

namespace runtime::net {

std::string loggableAddress(std::string_view url, uint32_t flags) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return "(malformed address)";
    const std::string_view scheme = url.substr(0, schemeEnd);
    std::string_view rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    const std::string_view path =
        pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    // "user:password@host" must not reach the log.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string out = std::string(scheme) + "://" + std::string(authority);
    if (flags & http::kSecret)
        return out + "/ (credentials)";
    return out + std::string(path);
}

void logOutcome(const HttpRequest& request, std::string_view outcome) {
    const std::string method = request.method == http::kGet    ? "GET"
                               : request.method == http::kPost ? "POST"
                                                               : std::to_string(request.method);
    runtime::log::write("net", "HTTP " + method + " " +
                                   loggableAddress(request.url, request.flags) + " -> " +
                                   std::string(outcome));
}

}  // namespace runtime::net
