/*
 * Keeps the simulated service's users and login state in three maps, keyed by uid, session key and
 * login token. add and befriend build the user table. The two login methods find a user and pass
 * it to grant, which either asks for a verification or creates a session and, on request, a login
 * token. session then resolves a session key for each API call. expireSessions and revokeTokens
 * mark entries invalid without removing them, so a marked key stays rejected.
 */
#include "sim/accounts.h"

#include <algorithm>

#include "sim/codec.h"
#include "sim/error.h"
#include "sim/hosts.h"

namespace quorvel_sim {
namespace {

// Only A to Z are folded and every other byte, UTF-8 letters included, is kept, so logins match
// without regard to case for ASCII only.
std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string Accounts::add(const UserSpec& spec) {
    std::string uid = spec.uid;
    // With no uid given, numbers already taken are skipped. If nextUid_ is 5000000001 and that uid
    // exists, the user gets 5000000002 and nextUid_ becomes 5000000003.
    if (uid.empty()) {
        while (users_.count(std::to_string(nextUid_)) != 0) {
            ++nextUid_;
        }
        uid = std::to_string(nextUid_++);
    }
    // Given or generated, a uid must be digits only and at most 19 long. All checks run before
    // anything is stored, so a rejected spec leaves the table unchanged.
    if (!isAllDigits(uid) || uid.size() > 19) {
        throw ServiceError(errc::kParam, "PARAM : a user id is a decimal number");
    }
    if (users_.count(uid) != 0) {
        throw ServiceError(errc::kParam, "PARAM : user " + uid + " exists already");
    }
    // Each new login is compared with every existing user's logins, ignoring ASCII case, so a
    // login name can lead to only one user at password login.
    for (const auto& login : spec.logins) {
        for (const auto& [_, other] : users_) {
            for (const auto& taken : other.logins) {
                if (asciiLower(taken) == asciiLower(login)) {
                    throw ServiceError(errc::kParam, "PARAM : login name in use: " + login);
                }
            }
        }
    }
    User user{uid, spec.logins, spec.password, spec.firstName, spec.lastName, spec.online, false,
              {},  {}};
    users_.emplace(uid, std::move(user));
    return uid;
}

const User* Accounts::find(const std::string& uid) const {
    auto it = users_.find(uid);
    return it == users_.end() ? nullptr : &it->second;
}

User& Accounts::get(const std::string& uid) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
        throw ServiceError(errc::kNotFound, "NOT_FOUND : no user " + uid);
    }
    return it->second;
}

void Accounts::befriend(const std::string& a, const std::string& b) {
    if (a == b) {
        throw ServiceError(errc::kParam, "PARAM : a user cannot befriend itself");
    }
    // Both users are looked up before either list changes, so an unknown uid throws without
    // leaving a one-sided friendship. Repeating a pair adds nothing.
    User& ua = get(a);
    User& ub = get(b);
    if (!contains(ua.friends, b)) {
        ua.friends.push_back(b);
    }
    if (!contains(ub.friends, a)) {
        ub.friends.push_back(a);
    }
}

LoginGrant Accounts::loginWithPassword(const std::string& login, const std::string& password,
                                       bool genToken, bool verificationSupported) {
    std::string wanted = asciiLower(login);
    for (const auto& [_, user] : users_) {
        for (const auto& name : user.logins) {
            if (asciiLower(name) == wanted) {
                // A wrong password ends this user's logins and the scan goes on. An unknown login
                // and a wrong password end in the same error.
                if (user.password != password) {
                    break;
                }
                return grant(user, genToken, verificationSupported);
            }
        }
    }
    throw ServiceError(errc::kWrongCredentials, "AUTH_LOGIN : wrong login name or password");
}

LoginGrant Accounts::loginWithToken(const std::string& token, bool verificationSupported) {
    auto it = tokens_.find(token);
    if (it == tokens_.end() || it->second.revoked) {
        throw ServiceError(errc::kBadToken, "AUTH_LOGIN : login token unknown or revoked");
    }
    // A token login keeps the token it was given and issues no new one.
    return grant(get(it->second.uid), false, verificationSupported);
}

LoginGrant Accounts::grant(const User& user, bool genToken, bool verificationSupported) {
    LoginGrant result;
    // A user needing verification gets only a verification address, with no session or token.
    // Without client support for verification, the login fails.
    if (user.verificationRequired) {
        if (!verificationSupported) {
            throw ServiceError(errc::kVerificationUnsupported,
                               "AUTH_LOGIN : this login needs a verification");
        }
        result.verificationUrl =
            !user.verificationUrl.empty()
                ? user.verificationUrl
                : "https://" + std::string(kWebHost) + "/verify/" + randomHex(12);
        return result;
    }
    result.uid = user.uid;
    result.sessionKey = "s-" + randomHex(16);
    result.sessionSecret = randomHex(16);
    // A lifetime of zero or less sets the end to the clock's maximum, so the session lasts until
    // expireSessions marks it.
    Clock::time_point expiresAt =
        sessionLifetime_.count() > 0 ? Clock::now() + sessionLifetime_ : Clock::time_point::max();
    sessions_[result.sessionKey] = Session{user.uid, result.sessionSecret, expiresAt, false};
    if (genToken) {
        result.authToken = "t-" + randomHex(20);
        tokens_[result.authToken] = Token{user.uid, false};
    }
    return result;
}

SessionInfo Accounts::session(const std::string& key) const {
    auto it = sessions_.find(key);
    // Unknown, marked and timed-out keys all give the same error.
    if (it == sessions_.end() || it->second.expired || Clock::now() >= it->second.expiresAt) {
        throw ServiceError(errc::kSessionExpired, "PARAM_SESSION_EXPIRED : session expired");
    }
    return SessionInfo{it->second.uid, it->second.secret};
}

void Accounts::expireSessions(const std::string& uid) {
    for (auto& [_, session] : sessions_) {
        if (uid.empty() || session.uid == uid) {
            session.expired = true;
        }
    }
}

void Accounts::revokeTokens(const std::string& uid) {
    for (auto& [_, token] : tokens_) {
        if (uid.empty() || token.uid == uid) {
            token.revoked = true;
        }
    }
}

}  // namespace quorvel_sim
