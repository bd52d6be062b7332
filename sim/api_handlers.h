#pragma once
// The REST API under https://api.quorvel.example/ and the API server named at
// login: parameter decoding, the application key, session and signature
// checks, and one handler per method.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sim/form.h"
#include "sim/state.h"

namespace quorvel_sim {

struct ApiConfig {
    std::string applicationKey;
    std::string applicationSecret;
    std::string apiServer;        // "api_server" of login replies; empty: left out
    bool listPrivatePeer = true;  // false: private entries list only the viewer as participant
};

class ApiHandlers {
  public:
    ApiHandlers(State& state, ApiConfig config) : state_(state), config_(std::move(config)) {}

    // Answers one request whose path (no leading slash) starts with "api/".
    void handle(const httplib::Request& request, const std::string& path,
                httplib::Response& response);

  private:
    struct Call {
        Params params;
        std::string uid;  // the session's user; empty for the login methods
    };
    using Method = nlohmann::json (ApiHandlers::*)(const Call&);
    struct Route {
        bool isLogin;
        Method method;
    };
    static const Route* routeFor(const std::string& path);

    nlohmann::json login(const Call& call);
    nlohmann::json loginByToken(const Call& call);
    nlohmann::json loginReply(const LoginGrant& grant) const;
    nlohmann::json conversationList(const Call& call);
    nlohmann::json friends(const Call& call);
    nlohmann::json usersInfo(const Call& call);
    nlohmann::json send(const Call& call);
    nlohmann::json uploadUrl(const Call& call);
    nlohmann::json batch(const Call& call);

    State& state_;
    ApiConfig config_;
};

}  // namespace quorvel_sim
