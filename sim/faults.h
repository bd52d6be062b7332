#pragma once
// Scripted misbehaviour for the next N requests of a path, and the waiting a
// slow server does. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_sim {

enum class FaultKind {
    Drop,          // close the connection without any answer
    Delay,         // wait `delay`, then answer normally (the client has usually given up)
    BadGateway,    // HTTP 502 with an HTML page
    NotJson,       // HTTP 200 with a body that is no JSON
    ServiceError,  // HTTP 200 with {"error_code": errorCode, "error_msg": errorMsg}
    Stall,         // the normal answer's headers and half its body, then nothing for `delay`
    AnswerLost,    // carried out, then the connection closes without any answer
};

struct FaultSpec {
    // Request path without the leading slash ("api/messagesV2/getList"); a
    // trailing "*" matches every path that begins with the rest; "*" alone any path.
    std::string path;
    int count = 1;
    FaultKind kind = FaultKind::Drop;
    std::chrono::milliseconds delay{2000};
    int errorCode = 1;
    std::string errorMsg = "UNKNOWN : injected failure";
};

const char* faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const std::string& name);

class Faults {
  public:
    void add(FaultSpec spec);
    void clear();
    // Uses up one request of the first fault that matches `path`.
    std::optional<FaultSpec> take(const std::string& path);
    std::size_t pending() const;

    // libcurl sends a request once more, on a new connection, when a
    // connection it reused closes without an answer. So that one dropped
    // request means one failed call for such clients too, a drop on a reused
    // connection is noted, and the next request with the same `key` settles
    // the note: arriving first on a new connection it is that resend and is
    // dropped as well, without using up a fault. Tied to the order of
    // requests, not to time, so a slow client is treated like a fast one.
    void noteDrop(std::size_t key);
    bool isRetryOfDrop(std::size_t key, bool firstOnConnection);

    // Sleeps for `duration` unless shutdown() comes first; false then.
    bool wait(std::chrono::milliseconds duration);
    void shutdown();

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FaultSpec> faults_;
    std::vector<std::size_t> drops_;  // keys of noted drops, oldest first
    bool shuttingDown_ = false;
};

}  // namespace quorvel_sim
