// The host's network services: HTTP(S) through a registered network user.
//
// Each network user keeps its connections alive and reuses them. TLS peer and
// host verification are always on, and every address and every redirect must
// be https: a plain http:// address is refused before anything goes out.
// Requests of one user may run on several threads at once. Query strings,
// bodies and replies are never logged, so a request may carry secrets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct NetUser;
using NetConnection = NetUser*;
class ReadableFile;

// Registers a network user for a module; the host owns and releases it.
NetConnection registerConnectionUser(std::string_view module, std::wstring_view displayName,
                                     uint32_t flags);
inline constexpr uint32_t kNetUserFlags = 82;

// Request flags.
namespace http {
inline constexpr int kGet = 1;
inline constexpr int kPost = 2;

inline constexpr uint32_t kKeepAlive = 0x2;  // reuse the user's connection
inline constexpr uint32_t kHttp11 = 0x10;    // speak HTTP/1.1
// Follow up to 5 https redirects; only a GET does: a POST body may carry
// credentials and is never re-sent elsewhere. A redirect not followed is no
// reply. The final address, when another, is named in the log.
inline constexpr uint32_t kRedirects = 0x40;
inline constexpr uint32_t kNoDump = 0x100;    // log only the outcome line
inline constexpr uint32_t kSecret = 0x10000;  // carries credentials: not even the path is logged
inline constexpr uint32_t kShortDump = 0x100000;  // log method, address without query, outcome

// API and login requests carry a session key or credentials: they follow no
// redirect, so that nothing of them is ever sent to another address.
inline constexpr uint32_t kApiFlags = 0x100012;
inline constexpr uint32_t kLoginFlags = 0x10012;
inline constexpr uint32_t kDownloadFlags = 0x152;
}  // namespace http

struct HttpRequest {
    int method = http::kGet;
    uint32_t flags = 0;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A body streamed from a file: when set, the request sends `body`, then
    // the file's bytes (as many as it held when opened), then `bodyTail`,
    // reading the file while the request goes out, so that it is never held
    // in memory. A read that fails or comes short ends the request without a
    // reply, and readableFileFailed tells it.
    std::shared_ptr<const ReadableFile> bodyFile;
    std::string bodyTail;
    int timeoutMs = 0;  // 0: the host's default
    // The largest reply body taken, in bytes; 0: the host's own limit. A
    // larger announced length ends the exchange before any of the body is
    // taken; so does a body that grows past it.
    int64_t maxReplyBytes = 0;

    void addHeader(std::string_view name, std::string_view value) {
        headers.emplace_back(std::string(name), std::string(value));
    }
};

struct HttpReply {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Nothing when the server could not be reached, the request timed out, the
// reply was larger than the host or maxReplyBytes accepts, the body file
// could not be read, or the user is being stopped.
std::optional<HttpReply> executeHttpRequest(NetConnection connection, const HttpRequest& request);

// Ends every request of the user in flight at once, without a reply (as if
// the server were unreachable); requests made afterwards run as usual. Going
// offline uses it, so that a reply the server holds back does not keep the
// account online.
void abortRequestsInFlight(NetConnection connection);

// Receives bytes written so far.
using DownloadProgress = std::function<void(int64_t bytesSoFar)>;
// Writes the body of a 200 reply into the file at targetPath (created or
// replaced) and gives the reply with an empty body; nothing when unreachable.
// Any other status leaves the target as it was: a 206 or another 2xx holds
// no whole resource.
std::optional<HttpReply> downloadToFile(NetConnection connection, const HttpRequest& request,
                                        const std::wstring& targetPath,
                                        const DownloadProgress& progress);

// MIME type of an image file by its extension ("image/jpeg", ...);
// "application/octet-stream" for anything else.
std::string imageMimeType(const std::wstring& path);
