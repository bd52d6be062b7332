#pragma once
// Users, friendships and the login machinery (sessions, login tokens,
// verification). Not thread-safe: State serialises every call.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/model.h"

namespace quorvel_sim {

struct User {
    std::string uid;
    std::vector<std::string> logins;
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string online;
    bool verificationRequired = false;
    std::string verificationUrl;       // empty: a new address on the web host at each login
    std::vector<std::string> friends;  // in the order the friendships were made
};

// What a login reply carries; verificationUrl set means no session was made.
struct LoginGrant {
    std::string uid;
    std::string sessionKey;
    std::string sessionSecret;
    std::string authToken;
    std::string verificationUrl;
};

struct SessionInfo {
    std::string uid;
    std::string secret;
};

class Accounts {
  public:
    using Clock = std::chrono::steady_clock;

    // lifetime 0: sessions live until expired by control.
    explicit Accounts(std::chrono::seconds sessionLifetime) : sessionLifetime_(sessionLifetime) {}

    std::string add(const UserSpec& spec);
    const User* find(const std::string& uid) const;
    User& get(const std::string& uid);  // throws ServiceError(kNotFound)
    void befriend(const std::string& a, const std::string& b);

    LoginGrant loginWithPassword(const std::string& login, const std::string& password,
                                 bool genToken, bool verificationSupported);
    LoginGrant loginWithToken(const std::string& token, bool verificationSupported);
    // Throws kSessionExpired for an unknown or expired key.
    SessionInfo session(const std::string& key) const;

    // An empty uid means every user.
    void expireSessions(const std::string& uid);
    void revokeTokens(const std::string& uid);

  private:
    struct Session {
        std::string uid;
        std::string secret;
        Clock::time_point expiresAt;
        bool expired = false;
    };
    struct Token {
        std::string uid;
        bool revoked = false;
    };

    LoginGrant grant(const User& user, bool genToken, bool verificationSupported);

    std::chrono::seconds sessionLifetime_;
    std::map<std::string, User> users_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, Token> tokens_;
    uint64_t nextUid_ = 5000000001ULL;
};

}  // namespace quorvel_sim
