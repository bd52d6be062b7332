// What happens while the user types: status changes, failed logins,
// incoming messages (as the core tells them, core_events.h: MessageStored),
// and contacts whose name or online state changed, each printed as one line.
// The outcome of sent messages is matched in the core (sent_messages.h) and
// printed with the other core events (event_lines.h).
//
// Contacts: the store tells us of each contact added, renamed, removed or
// whose status changed, and the line is printed there and then; nothing runs
// between changes. A new contact is announced at its first name or status,
// so that its line carries them rather than a bare number. The friends list
// a login brings is one line, "[Q1] 12 friends, 5 online", printed once the
// list is read (session_log.h); changes before it are taken in silently.
// Likewise the friends going offline with the account are told by its status
// line alone.
//
// Every line about an account starts with its tag, "[Q1] ".
//
// Threads: acknowledgements, core events and contact changes arrive on any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/core/contact_directory.h"
#include "app/core/core_events.h"
#include "app/core/scheduler.h"
#include "app/core/session_log.h"
#include "app/terminal/console.h"
#include "app/terminal/message_alerts.h"
#include "app/terminal/message_time.h"
#include "host/acks.h"
#include "host/history.h"
#include "runtime/frame/subscription.h"
#include "runtime/store/contacts_admin.h"

namespace app {

class LiveEvents {
  public:
    // events: where the core tells of stored messages.
    // clock: the time lines are shown at (today's show the time alone).
    LiveEvents(Console& console, CoreEvents& events, Clock clock = wallClockSeconds);
    ~LiveEvents();
    LiveEvents(const LiveEvents&) = delete;
    LiveEvents& operator=(const LiveEvents&) = delete;

    // Compares the whole contact list with what was last shown, for changes
    // no contact notice tells (an account added or removed).
    void refreshContacts();

    // From now on every message from others that is shown goes to `alerts`
    // too (nullptr: nowhere).
    void alertThrough(MessageAlerts* alerts) { alerts_ = alerts; }
    // Work that must not run where it was noticed (inside the log's lock)
    // runs through `scheduler`, which must outlive this object or be stopped
    // first; nullptr: at once.
    void deferThrough(Scheduler* scheduler) { scheduler_ = scheduler; }
    // The user takes the module's account offline: its friends going
    // offline with it are told by its status line alone.
    void accountLeaving(const std::string& module);

  private:
    void onAck(const Ack& ack);
    void onMessageStored(const StoredEvent& event);
    struct KnownContact {
        ContactView view;
        bool announced = false;  // its "added" line was printed
    };

    void onContactChange(const runtime::ContactNotice& notice);
    // Prints what changed between what was shown and now; call with
    // contactsMutex_ held.
    void showChanges(KnownContact& known, const ContactView& now);
    void compareContacts(bool quiet);
    void onStatus(const std::string& module, int status);
    // In the log's lock: the friends list of the module is read.
    void onFriendsListed(const std::string& module);
    void showFriendsSummary(const std::string& module);
    bool listing(const std::string& module);
    bool leaving(const std::string& module);
    // The user took the account offline (accountLeaving), not the service.
    bool quitting(const std::string& module);

    Console& console_;
    const Clock clock_;
    std::atomic<MessageAlerts*> alerts_ = nullptr;

    std::mutex contactsMutex_;
    std::map<MCONTACT, KnownContact> known_;  // under contactsMutex_
    std::set<std::string> modules_;           // the accounts' modules, likewise

    // Never held while anything else is locked or written: the log's sink
    // takes it, under the log's lock.
    std::mutex listingMutex_;
    std::set<std::string> listing_;     // logged in, friends list not yet read
    std::set<std::string> summaryDue_;  // read, its line not yet printed
    std::set<std::string> leaving_;     // going offline as the user asked
    std::atomic<Scheduler*> scheduler_ = nullptr;
    SessionLog sessionLog_;

    // Last: released first, so no callback runs into a half-destroyed object.
    runtime::Subscription acks_;
    CoreEvents::Subscription events_;
    runtime::Subscription contacts_;
};

}  // namespace app
