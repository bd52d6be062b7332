// One client's server-sent events: the publisher queues them, the client's
// connection drains them. The queue is bounded: a client that falls behind
// by more than the limit is dropped instead of making the publisher wait.
// Thread-safe: send() and open() from any thread, next() from the one
// connection that writes to the client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "runtime/web/local_web_server.h"

namespace runtime::web {

// An event in the text form of server-sent events: the name on one line, each
// line of the data on a "data:" line of its own, an empty line after.
std::string formatServerSentEvent(const std::string& event, const std::string& data);

class QueuedEventStream final : public EventStream {
  public:
    explicit QueuedEventStream(std::size_t limit);

    bool send(const std::string& event, const std::string& data) override;
    bool open() const override;
    // Ends the stream: no more events are taken and next() says End.
    void close();

    enum class Next { Write, Heartbeat, End };
    // Waits up to `wait` for events. Write: `out` holds every queued event,
    // the queue is empty again. Heartbeat: nothing came in time. End: closed.
    Next next(std::string& out, std::chrono::milliseconds wait);

  private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;  // guarded by mutex_
    bool closed_ = false;            // guarded by mutex_
};

}  // namespace runtime::web
