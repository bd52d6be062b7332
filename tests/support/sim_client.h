#pragma once
// A small HTTPS client for the simulator's tests and the network benchmark:
// libcurl with the simulator's CA and every host name mapped to its port, as
// real clients reach it. Signs API requests with its own implementation of
// the rule.

#include <curl/curl.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/server.h"

namespace sim_test {

using Params = std::map<std::string, std::string>;

struct HttpResult {
    CURLcode curl = CURLE_OK;
    long status = 0;  // 0: no answer at all
    std::string body;
    std::string contentType;

    bool answered() const { return curl == CURLE_OK && status != 0; }
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct Session {
    std::string uid;
    std::string key;
    std::string secret;
};

struct Header {
    std::string name;
    std::string value;
};

std::string signParams(const Params& params, const std::string& secret);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

class SimClient {
  public:
    // reuseConnection: keep one connection open across requests, as libcurl
    // clients do (then the client is for one thread only); otherwise every
    // request opens a connection of its own.
    explicit SimClient(const quorvel_sim::Server& server, bool reuseConnection = false);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    HttpResult request(const std::string& method, const std::string& url,
                       const std::string& body = {}, const std::vector<Header>& headers = {},
                       long timeoutMs = 10000) const;
    // One request to a simulator known only by port and CA file (a child process).
    static HttpResult requestTo(int port, const std::string& caFile, const std::string& method,
                                const std::string& url, const std::vector<Header>& headers);

    // Completes `params` with application key and format (and session key for
    // a session call), signs them and sends them to https://api.quorvel.example/.
    HttpResult callLogin(const std::string& path, Params params, bool post = true) const;
    HttpResult call(const Session& session, const std::string& path, Params params,
                    bool post = false) const;
    // Sends `params` exactly as given (signed or not) in the given order.
    HttpResult send(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& fields, bool post,
                    const std::string& host = "api.quorvel.example") const;

    Session login(const std::string& userName, const std::string& password) const;
    nlohmann::json batch(const Session& session, const std::string& methods) const;

    const std::string& appKey() const { return appKey_; }
    const std::string& appSecret() const { return appSecret_; }

  private:
    Params complete(Params params, const std::string& sessionKey, const std::string& secret) const;

    CURL* kept_ = nullptr;
    int port_;
    std::string caFile_;
    std::string appKey_;
    std::string appSecret_;
};

}  // namespace sim_test
