// What happens while the user types, printed as lines: status changes,
// failed logins and the friends list a login brings (AccountStatus),
// contacts whose name or online state changed (ContactChanged), and
// incoming messages (MessageStored), as the core tells them
// (core_events.h; account_watch.h, sent_messages.h).
//
// Every line about an account starts with its tag, "[Q1] ".
//
// Threads: core events arrive on any thread.
#pragma once

#include <atomic>

#include "app/core/core_events.h"
#include "app/terminal/console.h"
#include "app/terminal/message_alerts.h"
#include "app/terminal/message_time.h"
#include "host/history.h"

namespace app {

class LiveEvents {
  public:
    // events: where the core tells what happens.
    // clock: the time lines are shown at (today's show the time alone).
    LiveEvents(Console& console, CoreEvents& events, Clock clock = wallClockSeconds);
    LiveEvents(const LiveEvents&) = delete;
    LiveEvents& operator=(const LiveEvents&) = delete;

    // From now on every message from others that is shown goes to `alerts`
    // too (nullptr: nowhere).
    void alertThrough(MessageAlerts* alerts) { alerts_ = alerts; }

  private:
    void show(const MessageStored& stored);
    void show(const AccountStatus& status);
    void show(const ContactChanged& changed);
    template <class Other>
    void show(const Other&) {}

    Console& console_;
    const Clock clock_;
    std::atomic<MessageAlerts*> alerts_ = nullptr;

    CoreEvents::Subscription events_;  // last: ended first
};

}  // namespace app
