// The host's HTTP operations: checks, size limits and the log line around
// the installed transport.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/net.h"
#include "host/utils.h"
#include "runtime/net/download_targets.h"
#include "runtime/net/http_log.h"
#include "runtime/net/net_user.h"
#include "runtime/net/part_file.h"
#include "runtime/net/transport.h"
#include "runtime/util/paths.h"

namespace runtime::net {
namespace {

// Replies held in memory are service answers; nothing sane is larger.
constexpr std::size_t kMaxReplyBytes = 32u << 20;
// Download progress travels as a 32-bit count on the plug-in side.
constexpr int64_t kMaxDownloadBytes = std::numeric_limits<int32_t>::max();

bool hasControlOrSpace(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

bool isHeaderName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                        (u >= 'A' && u <= 'Z') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

bool isHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Why the request must not go out as it is; empty when it may. A line break
// in an address or header would let a value inject headers of its own.
std::string_view rejectReason(const HttpRequest& request) {
    if (request.method != http::kGet && request.method != http::kPost)
        return "unsupported method";
    const std::string scheme = toLowerAscii(request.url.substr(0, request.url.find("://")));
    if (scheme != "https" && scheme != "http")
        return "unsupported address";
    if (hasControlOrSpace(request.url))
        return "malformed address";
    for (const auto& [name, value] : request.headers) {
        if (!isHeaderName(name) || !isHeaderValue(value))
            return "malformed header";
    }
    return {};
}

// Sends the request through the transport; nothing (after the log line) when
// it may not go out at all.
std::optional<Exchange> send(NetConnection user, const HttpRequest& request, const BodySink& sink) {
    std::string_view reason = rejectReason(request);
    if (reason.empty() && !user)
        reason = "no network user";
    if (reason.empty() && user->isCancelled())
        reason = "cancelled";
    if (!reason.empty()) {
        logOutcome(request, "not sent (" + std::string(reason) + ")");
        return std::nullopt;
    }
    return currentTransport().perform(*user, request, sink);
}

// The host's limit, lowered by the request's own.
int64_t replyLimit(const HttpRequest& request, int64_t hostLimit) {
    return request.maxReplyBytes > 0 ? std::min(request.maxReplyBytes, hostLimit) : hostLimit;
}

// "2 GiB" for the host's limit, else the request's in bytes.
std::string limitText(int64_t limit, int64_t hostLimit, const char* hostText) {
    return limit == hostLimit ? std::string(hostText) : std::to_string(limit) + " bytes";
}

void logReplied(const HttpRequest& request, int status, int64_t bytes) {
    logOutcome(request, std::to_string(status) + ", " + std::to_string(bytes) + " bytes");
}

}  // namespace
}  // namespace runtime::net

using namespace runtime::net;

std::optional<HttpReply> executeHttpRequest(NetConnection connection, const HttpRequest& request) {
    std::string body;
    bool tooLarge = false;
    const auto limit =
        static_cast<std::size_t>(replyLimit(request, static_cast<int64_t>(kMaxReplyBytes)));
    const BodySink sink = [&](std::string_view chunk) {
        if (chunk.size() > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto exchange = send(connection, request, sink);
    if (!exchange)
        return std::nullopt;
    if (!exchange->replied) {
        const std::string over =
            limitText(static_cast<int64_t>(limit), static_cast<int64_t>(kMaxReplyBytes), "32 MiB");
        logOutcome(request, tooLarge ? "no reply (reply larger than " + over + ")"
                                     : "no reply (" + exchange->error + ")");
        return std::nullopt;
    }
    logReplied(request, exchange->status, static_cast<int64_t>(body.size()));
    return HttpReply{exchange->status, std::move(body), std::move(exchange->headers)};
}

std::optional<HttpReply> downloadToFile(NetConnection connection, const HttpRequest& request,
                                        const std::wstring& targetPath,
                                        const DownloadProgress& progress) {
    if (targetPath.empty()) {
        logOutcome(request, "not sent (no target file)");
        return std::nullopt;
    }
    const int64_t limit = replyLimit(request, kMaxDownloadBytes);
    ActiveDownload active(targetPath, limit);
    if (active.cancelled()) {
        logOutcome(request, "not sent (cancelled)");
        return std::nullopt;
    }
    PartFile file(runtime::util::toFsPath(targetPath));
    if (!file.isOpen()) {
        logOutcome(request, "not sent (cannot create the target file)");
        return std::nullopt;
    }
    int64_t written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    const BodySink sink = [&](std::string_view chunk) {
        if (static_cast<int64_t>(chunk.size()) > limit - written) {
            tooLarge = true;
            return false;
        }
        if (!file.write(chunk)) {
            writeFailed = true;
            return false;
        }
        written += static_cast<int64_t>(chunk.size());
        if (progress)
            progress(written);
        return true;
    };
    auto exchange = send(connection, request, sink);
    if (!exchange)
        return std::nullopt;
    if (!exchange->replied) {
        const std::string over = limitText(limit, kMaxDownloadBytes, "2 GiB");
        logOutcome(request, active.lengthRefused()
                                ? "no reply (announced length larger than " + over + ")"
                            : tooLarge    ? "no reply (download larger than " + over + ")"
                            : writeFailed ? "no reply (cannot write the target file)"
                                          : "no reply (" + exchange->error + ")");
        return std::nullopt;
    }
    // Only the whole resource becomes the target: not an error page, and not
    // the part of one that a 206 carries.
    if (exchange->status == 200 && !file.commit()) {
        logOutcome(request, "no reply (cannot write the target file)");
        return std::nullopt;
    }
    logReplied(request, exchange->status, written);
    return HttpReply{exchange->status, {}, std::move(exchange->headers)};
}
