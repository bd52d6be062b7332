#pragma once
// Scripted misbehaviour for the next N requests of a path, and the waiting a
// slow server does. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    WrongShape,    // the normal answer, every JSON value turned into another type
    Oversized,     // the normal answer padded to `bodyBytes`
    AnswerLost,    // carried out, then the connection closes without any answer
    Redirect,      // HTTP `redirectStatus` with Location `location`; not carried out
    Member,        // the normal answer with the JSON member `member` set to the text `value`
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
    // Above the 32 MiB that a client should hold in memory for one answer.
    std::size_t bodyBytes = std::size_t{33} << 20;
    int redirectStatus = 302;
    std::string location{};
    std::string member{};
    std::string value{};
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

    // Sleeps for `duration` unless release() or shutdown() comes first; false
    // on shutdown.
    bool wait(std::chrono::milliseconds duration);
    // Ends every wait in progress as if its time had passed, so that a test
    // decides when a held request goes on instead of a clock.
    void release();
    void shutdown();
    // Blocks until `count` requests are in wait() at once; false when the
    // guard (against a hang only) ran out first.
    bool awaitWaiting(std::size_t count, std::chrono::milliseconds guard);
    // The server calls delayDone() once a request that took a delay fault has
    // been carried out (or dropped); awaitDelaysDone() blocks until every
    // such request has, so that a test sees their effect on the state.
    void delayDone();
    bool awaitDelaysDone(std::chrono::milliseconds guard);

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FaultSpec> faults_;
    std::vector<std::size_t> drops_;  // keys of noted drops, oldest first
    bool shuttingDown_ = false;
    std::uint64_t releases_ = 0;
    std::size_t waiting_ = 0;
    std::size_t delaysOpen_ = 0;
};

}  // namespace quorvel_sim
