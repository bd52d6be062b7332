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
#include "runtime/store/held_changes.h"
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
    // A plain address would show the request, session key and all, to
    // anyone on the way.
    if (scheme == "http")
        return "not an https address";
    if (scheme != "https")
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
    // What the caller stored before asking must not be lost if the process
    // dies while the other side acts on the request.
    runtime::writeHeldChanges();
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

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why an exchange counts as no reply, or nothing when its reply stands. A
// redirect the request did not follow is a failure: the answer is elsewhere,
// and the request may not go there.
std::optional<std::string> failureOf(const HttpRequest& request, const Exchange& exchange) {
    if (!exchange.replied) {
        if (!exchange.redirectRefused)
            return exchange.error;
        std::string text = "redirect to ";
        text += loggableAddress(
            exchange.finalUrl.empty() ? exchange.redirectUrl : exchange.finalUrl, request.flags);
        text += " refused: not https";
        return text;
    }
    if (!isRedirectStatus(exchange.status) || exchange.redirectUrl.empty())
        return std::nullopt;
    std::string text = std::to_string(exchange.status);
    text += " redirect to ";
    text += loggableAddress(exchange.redirectUrl, request.flags);
    text += " not followed";
    return text;
}

void logReplied(const HttpRequest& request, const Exchange& exchange, int64_t bytes) {
    std::string outcome = std::to_string(exchange.status);
    outcome += ", ";
    outcome += std::to_string(bytes);
    outcome += " bytes";
    // The picture may come from somewhere else than the address asked for.
    if (!exchange.finalUrl.empty()) {
        outcome += ", from ";
        outcome += loggableAddress(exchange.finalUrl, request.flags);
    }
    logOutcome(request, outcome);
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
    if (const auto failure = failureOf(request, *exchange)) {
        const std::string over =
            limitText(static_cast<int64_t>(limit), static_cast<int64_t>(kMaxReplyBytes), "32 MiB");
        logOutcome(request, tooLarge ? "no reply (reply larger than " + over + ")"
                                     : "no reply (" + *failure + ")");
        return std::nullopt;
    }
    logReplied(request, *exchange, static_cast<int64_t>(body.size()));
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
    if (const auto failure = failureOf(request, *exchange)) {
        const std::string over = limitText(limit, kMaxDownloadBytes, "2 GiB");
        logOutcome(request, active.lengthRefused()
                                ? "no reply (announced length larger than " + over + ")"
                            : tooLarge    ? "no reply (download larger than " + over + ")"
                            : writeFailed ? "no reply (cannot write the target file)"
                                          : "no reply (" + *failure + ")");
        return std::nullopt;
    }
    // Only the whole resource becomes the target: not an error page, and not
    // the part of one that a 206 carries.
    if (exchange->status == 200 && !file.commit()) {
        logOutcome(request, "no reply (cannot write the target file)");
        return std::nullopt;
    }
    logReplied(request, *exchange, written);
    return HttpReply{exchange->status, {}, std::move(exchange->headers)};
}
