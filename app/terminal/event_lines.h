// Prints what the core tells (core_events.h) as lines at the terminal: the
// outcome of sent messages, the outbox entries that leave it by themselves or
// wait for the first poll round, the reconnector's plans, and the notices of
// message boxes, and the accounts added or removed at another face. Stored messages are printed by
// live_events.h, transfers by transfer_lines.h.
//
// Every line about an account starts with its tag, "[Q1] ".
//
// Threads: events arrive on any thread; the console takes lines from any.
#pragma once

#include "app/core/core_events.h"
#include "app/terminal/console.h"

namespace app {

class EventLines {
  public:
    EventLines(Console& console, CoreEvents& events);
    EventLines(const EventLines&) = delete;
    EventLines& operator=(const EventLines&) = delete;

  private:
    void show(const SendOutcome& outcome);
    void show(const OutboxEntryLeft& left);
    void show(const OutboxWaitsForRound& waiting);
    void show(const ReconnectPlanned& plan);
    void show(const UserNotice& notice);
    void show(const AccountListChanged& changed);
    template <class Other>
    void show(const Other&) {}

    Console& console_;
    CoreEvents::Subscription subscription_;  // last: ended first
};

}  // namespace app
