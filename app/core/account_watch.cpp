/*
 * Turns acknowledgements, store contact notices and the session log's friends-list signal into
 * AccountStatus and ContactChanged events. known_ holds the last view told for each contact, and
 * comparing a new view with it decides which events to publish. Each login session moves its
 * module through listing_ (online, friends not yet read), then summaryDue_ (read, summary not yet
 * published); while listing, contact changes update known_ silently and one FriendsListed summary
 * follows. leaving_ marks an offline the user asked for, so that failures and friends going
 * offline with it are not told.
 */
#include "app/core/account_watch.h"

#include <variant>

#include "app/core/texts.h"
#include "host/contacts.h"
#include "runtime/acks/host_call.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

// Only non-room contacts on the list count: of five views with one room and one off the list, the
// other three give friends 3, and if two are online, friendsOnline 2.
AccountStatus friendsListed(const std::string& module, const std::vector<ContactView>& contacts) {
    AccountStatus listed;
    listed.module = module;
    listed.kind = AccountStatus::Kind::FriendsListed;
    for (const ContactView& contact : contacts) {
        if (contact.room || !contact.onList)
            continue;
        ++listed.friends;
        listed.friendsOnline += contact.online ? 1 : 0;
    }
    return listed;
}

}  // namespace

// The quiet first comparison fills known_ without events, marking each entry announced so its
// later changes are told as renames or presence rather than additions.
AccountWatch::AccountWatch(CoreEvents& events)
    : events_(events), sessionLog_([this](const std::string& module) { onFriendsListed(module); }) {
    // Subscribed before the first look at the list, so that no change falls
    // between the two; a notice that comes meanwhile waits for that look.
    contacts_ = runtime::subscribeContactChanges(
        [this](const runtime::ContactNotice& notice) { onContactChange(notice); });
    compareContacts(true);
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
}

AccountWatch::~AccountWatch() {
    acks_.reset();
    contacts_.reset();
}

void AccountWatch::refreshContacts() {
    compareContacts(false);
}

// Status acknowledgements without an integer parameter are ignored.
void AccountWatch::onAck(const Ack& ack) {
    switch (ack.type) {
        case AckType::Status: {
            auto* status = std::get_if<int64_t>(&ack.param);
            if (status)
                onStatus(ack.module, static_cast<int>(*status));
            break;
        }
        case AckType::Login:
            // A login cut short by the user's own offline or quit is no failure.
            if (ack.result == AckResult::Failed && !quitting(ack.module)) {
                auto* reason = std::get_if<int64_t>(&ack.param);
                AccountStatus failed;
                failed.module = ack.module;
                failed.kind = AccountStatus::Kind::LoginFailed;
                failed.reason = loginFailureText(reason ? *reason : 0, ack.module);
                events_.publish(failed);
            }
            break;
        case AckType::Message:  // sent_messages.h
        case AckType::File:
            break;
    }
}

// Every status clears leaving_, so quitting covers only the transition the user asked for.
// listing_ is filled before the session log starts awaiting, so its friends-list signal finds the
// module there; going offline also drops summaryDue_, turning a pending deferred summary into a
// no-op.
void AccountWatch::onStatus(const std::string& module, int status) {
    AccountStatus changed;
    changed.module = module;
    changed.status = status;
    {
        std::lock_guard<std::mutex> lock(listingMutex_);
        leaving_.erase(module);
    }
    if (status == kStatusOnline) {
        {
            std::lock_guard<std::mutex> lock(listingMutex_);
            listing_.insert(module);
        }
        sessionLog_.awaitFriendsList(module);
    } else if (status == kStatusOffline) {
        sessionLog_.forgetFriendsList(module);
        {
            std::lock_guard<std::mutex> lock(listingMutex_);
            listing_.erase(module);
            summaryDue_.erase(module);
        }
        changed.reason = sessionLog_.takeDropReason(module);
    }
    events_.publish(changed);
}

// A module not in listing_ (not logged in, or already summarised) gives no summary, so a repeated
// signal is told once.
void AccountWatch::onFriendsListed(const std::string& module) {
    {
        // Changes from here on (the first poll round's new contacts) are
        // shown again at once.
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (listing_.erase(module) == 0 || leaving_.contains(module))
            return;  // an account on its way out has no friends list to tell
        summaryDue_.insert(module);
    }
    // The summary reads the store and is told: not inside the log's lock.
    if (Scheduler* scheduler = scheduler_) {
        scheduler->after(std::chrono::milliseconds(0),
                         [this, module] { tellFriendsListed(module); });
    } else {
        tellFriendsListed(module);
    }
}

// The summaryDue_ check makes a deferred call do nothing when the account went offline or was
// removed in between.
void AccountWatch::tellFriendsListed(const std::string& module) {
    {
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (summaryDue_.erase(module) == 0)
            return;  // offline meanwhile
    }
    events_.publish(friendsListed(module, listContactViews(module)));
}

void AccountWatch::accountLeaving(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    leaving_.insert(module);
}

void AccountWatch::accountRemovalBegins(const std::string& module) {
    std::lock_guard<std::mutex> lock(contactsMutex_);
    removing_.insert(module);
}

// When the profile kept the account, only removing_ is cleared. Otherwise the dropped reason is
// taken and discarded, so an account added again under this name inherits no stale reason.
void AccountWatch::accountRemovalEnds(const std::string& module, bool removed) {
    {
        std::lock_guard<std::mutex> lock(contactsMutex_);
        removing_.erase(module);
        if (!removed)
            return;
        modules_.erase(module);
        std::erase_if(known_,
                      [&](const auto& entry) { return entry.second.view.module == module; });
    }
    sessionLog_.forgetFriendsList(module);
    sessionLog_.takeDropReason(module);
    std::lock_guard<std::mutex> lock(listingMutex_);
    leaving_.erase(module);
    listing_.erase(module);
    summaryDue_.erase(module);
}

bool AccountWatch::quitting(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    return leaving_.contains(module);
}

bool AccountWatch::leaving(const std::string& module) {
    {
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (leaving_.contains(module))
            return true;
    }
    return sessionLog_.dropping(module);
}

bool AccountWatch::listing(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    return listing_.contains(module);
}

// Notices for modules absent at the last comparison, or being removed, are ignored, as is the
// removal of an unknown contact; a removal is told only if the addition was. try_emplace keeps an
// existing entry and creates a new one unannounced.
void AccountWatch::onContactChange(const runtime::ContactNotice& notice) {
    std::lock_guard<std::mutex> lock(contactsMutex_);
    if (!modules_.contains(notice.module) || removing_.contains(notice.module))
        return;
    if (notice.change == runtime::ContactChange::Removed) {
        auto it = known_.find(notice.contact);
        if (it == known_.end())
            return;
        if (it->second.announced)
            events_.publish(ContactChanged{it->second.view, ContactChanged::Change::Removed});
        known_.erase(it);
        return;
    }
    ContactView now = viewContact(notice.contact);
    if (now.module.empty())
        return;  // deleted meanwhile; its own notice follows
    auto it = known_.try_emplace(notice.contact, KnownContact{now, false}).first;
    // A contact is added before any of its settings: its event waits for the
    // name or status that follows.
    if (notice.change == runtime::ContactChange::Added && !it->second.announced)
        return;
    tellChanges(it->second, now);
}

// The listing check comes first, so a contact first seen during a login is marked announced
// silently and never gets an Added event. Going online is always told; going offline is not while
// the account is leaving.
void AccountWatch::tellChanges(KnownContact& known, const ContactView& now) {
    if (listing(now.module)) {
        // Part of the friends list a login brings: told by its summary.
        known.view = now;
        known.announced = true;
        return;
    }
    if (!known.announced) {
        // A new room announces itself as it goes online (room_watch.h).
        if (!now.room)
            events_.publish(ContactChanged{now, ContactChanged::Change::Added});
    } else {
        if (!now.room && known.view.name != now.name)  // rooms: room_watch.h
            events_.publish(ContactChanged{now, ContactChanged::Change::Renamed});
        // Offline with the account: its status change says so.
        if (!now.room && known.view.online != now.online && (now.online || !leaving(now.module)))
            events_.publish(ContactChanged{now, ContactChanged::Change::Presence});
    }
    known.view = now;
    known.announced = true;
}

// Builds a new known map from the store: existing entries keep their state, new ones get announced
// set to quiet, so on a refresh they are unannounced and tellChanges publishes Added. Announced
// contacts missing from the store are told removed, and the swaps at the end make modules_ match
// the accounts listed now.
void AccountWatch::compareContacts(bool quiet) {
    std::lock_guard<std::mutex> lock(contactsMutex_);
    std::set<std::string> modules;
    std::map<MCONTACT, ContactView> now;
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        modules.insert(account.module);
        for (ContactView& view : listContactViews(account.module))
            now[view.handle] = view;
    }
    std::map<MCONTACT, KnownContact> known;
    for (const auto& [handle, view] : now) {
        auto before = known_.find(handle);
        KnownContact& entry =
            known
                .emplace(handle,
                         before == known_.end() ? KnownContact{view, quiet} : before->second)
                .first->second;
        if (!quiet)
            tellChanges(entry, view);
    }
    if (!quiet) {
        for (const auto& [handle, gone] : known_) {
            if (!now.contains(handle) && gone.announced)
                events_.publish(ContactChanged{gone.view, ContactChanged::Change::Removed});
        }
    }
    known_.swap(known);
    modules_.swap(modules);
}

}  // namespace app
