// Tells connected pages what the core tells its faces (core_events.h): each
// core event becomes one server-sent event with a name and JSON data, sent to
// every page that follows the stream.
//
// Publishing never waits for a page: each stream queues a bounded number of
// events, and one that is gone or falls behind is dropped here (its page
// reconnects and reads the state afresh).
//
// Threads: core events arrive on any thread; add() from the server's.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/core_events.h"
#include "host/json.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

struct FeedEvent {
    std::string name;  // "message", "account", "accountList", "contact", "room", "send", ...
    JsonNode data;
};
// The server-sent event that tells a page of a core event.
FeedEvent feedEventOf(const CoreEvent& event);

class EventFeed {
  public:
    explicit EventFeed(CoreEvents& events);
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    // A page that follows the events from now on.
    void add(std::shared_ptr<runtime::web::EventStream> stream);
    // The pages followed now.
    std::size_t followers();

  private:
    void send(const CoreEvent& event);

    std::mutex mutex_;
    std::vector<std::shared_ptr<runtime::web::EventStream>> streams_;  // under mutex_
    CoreEvents::Subscription subscription_;                            // last: ended first
};

}  // namespace app::web
