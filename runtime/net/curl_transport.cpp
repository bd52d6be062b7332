#include "runtime/net/curl_transport.h"

#include "host/utils.h"
#include "runtime/net/curl_pool.h"
#include "runtime/net/download_targets.h"
#include "runtime/net/net_control.h"
#include "runtime/net/net_user.h"
#include "runtime/net/network_settings.h"
#include "runtime/net/request_body.h"

namespace runtime::net {
namespace {

// Without a time-out of its own a request may take as long as data keeps
// coming, but gives up on a connection that cannot be made or that stalls.
constexpr long kDefaultConnectTimeoutMs = 30'000;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;
constexpr int kPollMs = 1000;  // a cancel wakes the poll sooner

// What the callbacks of one transfer share with perform().
struct TransferState {
    CURL* easy;
    const BodySink& sink;
    RequestBody body;
    bool followsRedirects = false;
    bool sinkRefused = false;
    bool lengthAnnounced = false;
    bool bodyUnreadable = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Tells the download the announced body length once; false when it refuses it.
bool announceLength(TransferState& state) {
    if (state.lengthAnnounced)
        return true;
    state.lengthAnnounced = true;
    curl_off_t length = -1;
    curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return announceDownloadLength(static_cast<int64_t>(length));
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& state = *static_cast<TransferState*>(context);
    try {
        // Announced at the end of the headers; this is for a reply without any.
        if (announceLength(state) && state.sink(std::string_view(data, size * count)))
            return size * count;
    } catch (...) {
        // Nothing may unwind through libcurl.
    }
    state.sinkRefused = true;
    return 0;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* context) {
    auto& state = *static_cast<TransferState*>(context);
    const auto read = state.body.read(std::span<char>(buffer, size * count));
    if (read)
        return *read;
    state.bodyUnreadable = true;
    return CURL_READFUNC_ABORT;
}

int onSeekBody(void* context, curl_off_t offset, int origin) {
    auto& state = *static_cast<TransferState*>(context);
    return origin == SEEK_SET && state.body.seek(static_cast<int64_t>(offset))
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_CANTSEEK;
}

std::string_view trimSpace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// False for an interim block ("100 Continue") and for a redirect that will
// be followed: their lengths are not the reply's. A final block taken for a
// redirect is still announced before its first body byte (onBody).
bool isFinalBlock(const TransferState& state) {
    long status = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200)
        return false;
    if (status >= 300 && status < 400 && state.followsRedirects) {
        for (const auto& header : state.headers) {
            if (compareTextNoCase(header.first, "Location") == 0)
                return false;
        }
    }
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& state = *static_cast<TransferState*>(context);
    const std::string_view line(data, size * count);
    try {
        // Every status line starts a new block (a redirect, "100 Continue"):
        // only the last block's headers belong to the reply.
        if (line.starts_with("HTTP/")) {
            state.headers.clear();
        } else if (trimSpace(line).empty()) {
            // The end of a block: the final reply's length is known before
            // any of its body is taken.
            if (isFinalBlock(state) && !announceLength(state)) {
                state.sinkRefused = true;
                return 0;
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            state.headers.emplace_back(std::string(trimSpace(line.substr(0, colon))),
                                       std::string(trimSpace(line.substr(colon + 1))));
        }
    } catch (...) {
        return 0;
    }
    return size * count;
}

// Lets a cancel interrupt the slot's wait for network activity.
class MultiWaker final : public NetUser::Waker {
  public:
    explicit MultiWaker(CURLM* multi) : multi_(multi) {}
    void wake() override { curl_multi_wakeup(multi_); }

  private:
    CURLM* multi_;
};

// Gives the slot back to the user's pool whatever way perform() ends.
class SlotLease {
  public:
    explicit SlotLease(CurlPool& pool) : pool_(pool), slot_(pool.acquire()) {}
    ~SlotLease() {
        if (slot_)
            pool_.giveBack(std::move(slot_));
    }
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;
    CurlSlot* get() const { return slot_.get(); }

  private:
    CurlPool& pool_;
    std::unique_ptr<CurlSlot> slot_;
};

Exchange failure(std::string error) {
    Exchange exchange;
    exchange.error = std::move(error);
    return exchange;
}

std::string infoText(CURL* easy, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(easy, info, &text) != CURLE_OK || text == nullptr)
        return {};
    return text;
}

// Where the transfer ended up, when a redirect moved it (libcurl's own
// spelling of the request's address is no news), and where a redirect it did
// not follow points.
void noteAddresses(CURL* easy, Exchange& exchange) {
    long followed = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &followed);
    if (followed > 0)
        exchange.finalUrl = infoText(easy, CURLINFO_EFFECTIVE_URL);
    exchange.redirectUrl = infoText(easy, CURLINFO_REDIRECT_URL);
}

// Everything that must outlive the transfer besides the request itself.
struct Options {
    NetworkSettings settings;
    Slist headers;
    Slist connectTo;
};

bool configure(CURL* easy, const HttpRequest& request, Options& options, TransferState& state) {
    for (const auto& [name, value] : request.headers) {
        // "Name:" alone would remove a header; "Name;" sends it empty.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!appendToSlist(options.headers, line.c_str()))
            return false;
    }
    // Large bodies would otherwise wait for a "100 Continue" that few servers send.
    if (request.method == http::kPost && !appendToSlist(options.headers, "Expect:"))
        return false;
    for (const auto& entry : options.settings.connectTo) {
        if (!appendToSlist(options.connectTo, entry.c_str()))
            return false;
    }

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Nothing goes out in clear, not even after a redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A 307 or 308 re-sends a POST body, credentials and all, to wherever it
    // points: only a GET may follow.
    const bool redirects = (request.flags & http::kRedirects) != 0 && request.method == http::kGet;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.settings.caBundle.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.settings.caBundle.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, options.connectTo.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, options.headers.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (request.flags & http::kHttp11) {
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    }
    if (!(request.flags & http::kKeepAlive))
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (request.timeoutMs > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    } else {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kDefaultConnectTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    }
    if (request.method == http::kPost && request.bodyFile) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(state.body.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &state);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &state);
    } else if (request.method == http::kPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    return true;
}

// Runs the transfer on the slot's multi handle, so that a cancel can wake the
// wait at once. Gives the transfer's result, or nothing when it was cancelled.
std::optional<CURLcode> run(CurlSlot& slot, const NetUser::InFlight& inFlight) {
    CURLM* multi = slot.multi.get();
    if (curl_multi_add_handle(multi, slot.easy.get()) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    std::optional<CURLcode> result;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int queued = 0;
            const CURLMsg* message = curl_multi_info_read(multi, &queued);
            result =
                message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
            break;
        }
        if (inFlight.cancelled())
            break;
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // Removing an unfinished transfer closes its connection; a finished one
    // stays open in the multi handle for the next request.
    curl_multi_remove_handle(multi, slot.easy.get());
    return result;
}

}  // namespace

CurlTransport::CurlTransport() {
    initialise();
}

Exchange CurlTransport::perform(NetUser& user, const HttpRequest& request, const BodySink& sink) {
    SlotLease lease(user.curlPool());
    if (!lease.get())
        return failure("cannot create a transfer");
    CURL* easy = lease.get()->easy.get();
    user.curlPool().reset(*lease.get());

    Options options{currentNetworkSettings(), nullptr, nullptr};
    const bool followsRedirects = (request.flags & http::kRedirects) != 0;
    TransferState state{easy,  sink, RequestBody(request), followsRedirects, false, false,
                        false, {}};
    if (!configure(easy, request, options, state))
        return failure("out of memory");

    MultiWaker waker(lease.get()->multi.get());
    NetUser::InFlight inFlight(user, waker);
    if (inFlight.cancelled())
        return failure("cancelled");
    const auto result = run(*lease.get(), inFlight);
    if (!result)
        return failure("cancelled");
    if (state.bodyUnreadable)
        return failure("the file to send could not be read");
    if (state.sinkRefused)
        return failure("reply refused by the receiver");
    if (*result != CURLE_OK) {
        Exchange failed = failure(curl_easy_strerror(*result));
        noteAddresses(easy, failed);
        // Only https is allowed, so a redirect that ended on another scheme
        // was refused by that rule.
        failed.redirectRefused = *result == CURLE_UNSUPPORTED_PROTOCOL &&
                                 !(failed.finalUrl.empty() && failed.redirectUrl.empty());
        return failed;
    }

    Exchange exchange;
    noteAddresses(easy, exchange);
    exchange.replied = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    exchange.status = static_cast<int>(status);
    exchange.headers = std::move(state.headers);
    return exchange;
}

}  // namespace runtime::net
