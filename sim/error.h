#pragma once
// Refusals of the simulated service and the error codes its replies carry.

#include <stdexcept>
#include <string>

namespace quorvel_sim {

// Values of "error_code" in error replies. sim/README.md lists what each means.
namespace errc {
inline constexpr int kSystem = 2;               // internal failure of the simulator
inline constexpr int kUnknownMethod = 3;        // no such API path or batch method
inline constexpr int kControlToken = 10;        // control endpoint without the right token
inline constexpr int kParam = 100;              // missing, malformed or out-of-range parameter
inline constexpr int kApplicationKey = 101;     // "application_key" missing or not ours
inline constexpr int kSessionExpired = 102;     // "session_key" unknown or expired
inline constexpr int kSessionKeyMissing = 103;  // session request without "session_key"
inline constexpr int kSignature = 104;          // "sig" missing or wrong
inline constexpr int kNotFound = 300;  // conversation, user, token or upload unknown to the caller
inline constexpr int kWrongCredentials = 401;         // password login refused
inline constexpr int kBadToken = 402;                 // login token unknown or revoked
inline constexpr int kVerificationUnsupported = 403;  // account must verify, client cannot
}  // namespace errc

// Thrown anywhere below a request handler; the handler turns it into
// {"error_code": code(), "error_msg": what()} with HTTP status httpStatus().
// API errors travel with HTTP 200, as the service's do.
class ServiceError : public std::runtime_error {
  public:
    ServiceError(int code, const std::string& message, int httpStatus = 200)
        : std::runtime_error(message), code_(code), httpStatus_(httpStatus) {}
    int code() const { return code_; }
    int httpStatus() const { return httpStatus_; }

  private:
    int code_;
    int httpStatus_;
};

}  // namespace quorvel_sim
