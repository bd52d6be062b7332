// Follows the accounts and their contacts, and tells the faces
// (core_events.h): status changes and failed logins (AccountStatus), and
// contacts added, renamed, removed or going online or offline
// (ContactChanged).
//
// Contacts: the store tells us of each contact added, renamed, removed or
// whose status changed, and the event follows there and then; nothing runs
// between changes. A new contact is told at its first name or status, so that
// the event carries them rather than a bare number. The friends list a login
// brings is one event, FriendsListed, once the list is read (session_log.h);
// changes before it are taken in silently. Likewise the friends going offline
// with the account are told by its status change alone.
//
// Threads: acknowledgements and contact changes arrive on any thread; the
// events are published there (the friends list: through the scheduler, as
// it is noticed inside the log's lock).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/core/contact_directory.h"
#include "app/core/core_events.h"
#include "app/core/scheduler.h"
#include "app/core/session_log.h"
#include "host/acks.h"
#include "runtime/base/subscription.h"
#include "runtime/store/contacts_admin.h"

namespace app {

class AccountWatch {
  public:
    explicit AccountWatch(CoreEvents& events);
    ~AccountWatch();
    AccountWatch(const AccountWatch&) = delete;
    AccountWatch& operator=(const AccountWatch&) = delete;

    // Compares the whole contact list with what was last told, for changes
    // no contact notice tells (an account added or removed).
    void refreshContacts();
    // Work that must not run where it was noticed (inside the log's lock)
    // runs through `scheduler`, which must outlive this object or be stopped
    // first; nullptr: at once.
    void deferThrough(Scheduler* scheduler) { scheduler_ = scheduler; }
    // The user takes the module's account offline: its friends going
    // offline with it are told by its status change alone.
    void accountLeaving(const std::string& module);
    // The module's account is being removed: its contacts go with it, told
    // by the removal alone rather than one line each. Then, removed: what
    // was noted of the account (its contacts, that it was leaving, a friends
    // list awaited) goes too, and nothing of it reaches an account added
    // again under its name; not removed (the profile kept it): as before.
    void accountRemovalBegins(const std::string& module);
    void accountRemovalEnds(const std::string& module, bool removed);

  private:
    void onAck(const Ack& ack);
    struct KnownContact {
        ContactView view;
        bool announced = false;  // its addition was told
    };

    void onContactChange(const runtime::ContactNotice& notice);
    // Tells what changed between what was told and now; call with
    // contactsMutex_ held.
    void tellChanges(KnownContact& known, const ContactView& now);
    void compareContacts(bool quiet);
    void onStatus(const std::string& module, int status);
    // In the log's lock: the friends list of the module is read.
    void onFriendsListed(const std::string& module);
    void tellFriendsListed(const std::string& module);
    bool listing(const std::string& module);
    bool leaving(const std::string& module);
    // The user took the account offline (accountLeaving), not the service.
    bool quitting(const std::string& module);

    CoreEvents& events_;

    std::mutex contactsMutex_;
    std::map<MCONTACT, KnownContact> known_;  // under contactsMutex_
    std::set<std::string> modules_;           // the accounts' modules, likewise
    std::set<std::string> removing_;          // accounts being removed, likewise

    // Never held while anything else is locked or written: the log's sink
    // takes it, under the log's lock.
    std::mutex listingMutex_;
    std::set<std::string> listing_;     // logged in, friends list not yet read
    std::set<std::string> summaryDue_;  // read, its event not yet published
    std::set<std::string> leaving_;     // going offline as the user asked
    std::atomic<Scheduler*> scheduler_ = nullptr;
    SessionLog sessionLog_;

    // Last: released first, so no callback runs into a half-destroyed object.
    runtime::Subscription acks_;
    runtime::Subscription contacts_;
};

}  // namespace app
