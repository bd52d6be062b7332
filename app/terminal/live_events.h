// What happens while the user types: status changes, failed logins, the
// outcome of sent messages, incoming messages, and contacts whose name or
// online state changed, each printed as one line.
//
// Sent messages: the caller holds lockSends() from just before SendText until
// it has called expectSend with the sequence number, so that the message's
// acknowledgement (which may come from the send thread at any moment) always
// finds its record. On success the message goes into the history with the
// service's id before the acknowledgement returns, that is, before the
// account's next poll can fetch the same message back.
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
// Threads: acknowledgements, history events and contact changes arrive on
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/core/contact_directory.h"
#include "app/core/scheduler.h"
#include "app/core/session_log.h"
#include "app/terminal/console.h"
#include "app/terminal/message_alerts.h"
#include "app/terminal/message_time.h"
#include "host/acks.h"
#include "host/history.h"
#include "runtime/base/subscription.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"

namespace app {

class SendOutcomes;

class LiveEvents {
  public:
    // clock: the time lines are shown at (today's show the time alone).
    explicit LiveEvents(Console& console, Clock clock = wallClockSeconds);
    ~LiveEvents();
    LiveEvents(const LiveEvents&) = delete;
    LiveEvents& operator=(const LiveEvents&) = delete;

    [[nodiscard]] std::unique_lock<std::mutex> lockSends() {
        return std::unique_lock<std::mutex>(sendMutex_);
    }
    // Call with lockSends() held.
    void expectSend(const std::string& module, int sequence, MCONTACT contact, std::string text,
                    uint32_t time);
    // True while a sent text waits for its acknowledgement.
    bool sendsPending() {
        std::lock_guard<std::mutex> lock(sendMutex_);
        return !pending_.empty();
    }

    // Compares the whole contact list with what was last shown, for changes
    // no contact notice tells (an account added or removed).
    void refreshContacts();

    // From now on failed sends are kept, and own messages the service gives
    // back are matched, through `outcomes` (nullptr: neither).
    void keepOutcomesIn(SendOutcomes* outcomes) { outcomes_ = outcomes; }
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
    struct PendingSend {
        MCONTACT contact = 0;
        std::string text;
        uint32_t time = 0;
        bool arrived = false;  // the service gave it back before its acknowledgement
    };

    void onAck(const Ack& ack);
    void onMessageAck(const Ack& ack);
    void onEventAdded(const StoredEvent& event);
    struct KnownContact {
        ContactView view;
        bool announced = false;  // its "added" line was printed
    };

    void onContactChange(const runtime::ContactNotice& notice);
    // Prints what changed between what was shown and now; call with
    // contactsMutex_ held.
    void showChanges(KnownContact& known, const ContactView& now);
    void onOwnMessageArrived(const StoredEvent& event);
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

    std::mutex sendMutex_;
    std::map<std::pair<std::string, int>, PendingSend> pending_;
    std::atomic<SendOutcomes*> outcomes_ = nullptr;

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
    runtime::EventSubscription events_;
    runtime::Subscription contacts_;
};

}  // namespace app
