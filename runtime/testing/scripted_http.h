// A scripted HTTP transport for tests.
//
// While a ScriptedHttp is alive, every request of the host's HTTP operations
// (executeHttpRequest, downloadToFile) goes to it instead of the network. It
// records each request and answers from a script:
//
//     runtime::testing::ScriptedHttp http;
//     http.on("api/friends/get").reply(200, R"(["5","7"])");
//     http.on("api/auth/login").reply(502, "<html>").reply(200, R"({"session_key":"s"})");
//     http.on("api/messagesV2/getList").noReply();
//     http.on("api/slow").hang();  // until the user is cancelled
//     ... run the code under test ...
//     auto logins = http.requestsTo("api/auth/login");
//     EXPECT_EQ(logins[0].params().at("format"), "json");
//
// A rule matches a request by its address path ("api/friends/get", leading
// "/" optional; a pattern with "://" is compared with the whole address
// without its query) or by a predicate. The newest matching rule answers, so
// a test can change an answer half-way. A rule's answers are used in order and
// its last answer repeats. A request that no rule matches is recorded and gets
// no reply. Requests turned away before they reach a transport (a cancelled
// user, a malformed header) are not recorded. A body streamed from a file is
// recorded as the wire carries it (body, file bytes, tail); one whose file
// cannot be read is recorded as far as it was read and gets no reply. A
// download whose announced length (the whole scripted body) is over its limit
// gets no reply either.
//
// Only one may be alive at a time; create it before the requests start and
// destroy it after they ended (its destructor releases hung requests and waits
// for them). All members are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/net.h"
#include "runtime/net/transport.h"

namespace runtime::testing {

using FormFields = std::map<std::string, std::string>;

// Decodes "a=1&b=x%20y" (also "+" for space). A field without "=" gets an
// empty value; a malformed escape is kept as it is; a repeated name keeps the
// last value.
FormFields decodeForm(std::string_view text);

// The path of an address without the leading "/", query and fragment:
// "https://h/api/x?y=1" gives "api/x".
std::string urlPath(std::string_view url);

struct RecordedRequest {
    NetConnection user = nullptr;
    int method = 0;
    uint32_t flags = 0;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 0;

    std::string path() const { return urlPath(url); }
    // The first header of that name (any letter case); empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    FormFields query() const;  // the address's query, decoded
    FormFields form() const;   // the body, decoded as a form
    // What an API request carries: the query of a GET, the body of a POST.
    FormFields params() const;
};

class ScriptedHttp final : public runtime::net::Transport {
  public:
    // Computes the answer for a request; nothing means no reply.
    using Responder = std::function<std::optional<HttpReply>(const RecordedRequest&)>;

    class Rule {
      public:
        // Each call adds the next answer.
        Rule& reply(int status, std::string body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {});
        Rule& noReply();
        // Blocks the request until its user is cancelled, releaseHung() is
        // called or the ScriptedHttp ends; then no reply.
        Rule& hang();
        Rule& respond(Responder responder);

      private:
        friend class ScriptedHttp;
        struct Step {
            enum class Kind { Reply, NoReply, Hang, Respond } kind;
            HttpReply reply;
            Responder responder;
        };
        Rule(ScriptedHttp& owner, std::function<bool(const RecordedRequest&)> matches)
            : owner_(owner), matches_(std::move(matches)) {}
        Rule& add(Step step);
        ScriptedHttp& owner_;
        std::function<bool(const RecordedRequest&)> matches_;
        std::vector<Step> steps_;  // guarded by owner_.mutex_
        std::size_t next_ = 0;     // guarded by owner_.mutex_
    };

    ScriptedHttp();
    ~ScriptedHttp() override;
    ScriptedHttp(const ScriptedHttp&) = delete;
    ScriptedHttp& operator=(const ScriptedHttp&) = delete;

    Rule& on(std::string_view path);
    Rule& on(std::function<bool(const RecordedRequest&)> matches);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;
    void clearRequests();
    // Waits until at least count requests to path were recorded; false on time-out.
    bool waitForRequests(std::string_view path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Ends, without a reply, every hanging request recorded before the call.
    void releaseHung();

    runtime::net::Exchange perform(NetUser& user, const HttpRequest& request,
                                   const runtime::net::BodySink& sink) override;

  private:
    std::optional<Rule::Step> nextStep(const RecordedRequest& request);  // with mutex_ held
    void waitWhileHung(NetUser& user, uint64_t released);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::unique_ptr<Rule>> rules_;
    std::vector<RecordedRequest> requests_;
    std::size_t inFlight_ = 0;
    uint64_t releaseCount_ = 0;
    bool ending_ = false;
    runtime::net::Transport* previous_ = nullptr;
};

}  // namespace runtime::testing
