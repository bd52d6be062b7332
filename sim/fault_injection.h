#pragma once
// Carries the scripted faults of `Faults` out on real HTTPS exchanges:
// answers in place of the service, alters its answer, holds it back, or closes
// the connection without a word. The server asks begin() for every request
// that is not a control request, and lets the fault it gets act before and
// after the service's handlers run.

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sim/faults.h"

namespace quorvel_sim {

// The fault of one request, from the moment it was taken until the request
// ends. Destroying it ends the count of a delay fault, however the request
// ended (see Faults::awaitDelaysDone).
class InjectedFault {
  public:
    InjectedFault(Faults& faults, std::optional<FaultSpec> fault, bool retryOfDrop);
    ~InjectedFault();
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

    // The kind's name for the request log; empty when none.
    const char* name() const;
    // Before the request is carried out: true when the fault took the place
    // of the answer (or of the connection), so the request is not carried out.
    bool replacesAnswer(const httplib::Request& request, httplib::Response& response);
    // After the request was carried out: alters its answer, or loses it.
    void alterAnswer(const httplib::Request& request, httplib::Response& response);

  private:
    Faults& faults_;
    std::optional<FaultSpec> fault_;
    bool retryOfDrop_;
};

class FaultInjector {
  public:
    explicit FaultInjector(Faults& faults) : faults_(faults) {}
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // Takes the fault for a request of `path`: the next scripted one, or a
    // drop again when the request is a client's resend of one it dropped.
    InjectedFault begin(const httplib::Request& request, const std::string& path);

  private:
    bool isFirstOnConnection(const httplib::Request& request);

    Faults& faults_;
    // Client port -> TLS object of the connection that last came from it.
    std::mutex connectionsMutex_;
    std::unordered_map<int, const SSL*> connections_;
};

}  // namespace quorvel_sim
