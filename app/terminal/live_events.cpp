#include "app/terminal/live_events.h"

#include <variant>

#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "app/core/texts.h"
#include "app/terminal/colour.h"
#include "app/terminal/photo_label.h"
#include "host/contacts.h"
#include "host/utils.h"
#include "runtime/frame/host_call.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

std::string tag(const std::string& module) {
    return "[" + module + "] ";
}

// "[module] contact Name (#12)"
std::string contactWho(const ContactView& view) {
    return tag(view.module) + "contact " + view.name + " (#" + std::to_string(view.handle) + ")";
}

// "12 friends, 5 online"
std::string friendsSummary(const std::vector<ContactView>& contacts) {
    std::size_t friends = 0;
    std::size_t online = 0;
    for (const ContactView& contact : contacts) {
        if (contact.room || !contact.onList)
            continue;
        ++friends;
        online += contact.online ? 1 : 0;
    }
    if (friends == 0)
        return "no friends on the list yet";
    return std::to_string(friends) + (friends == 1 ? " friend, " : " friends, ") +
           std::to_string(online) + " online";
}

}  // namespace

LiveEvents::LiveEvents(Console& console, CoreEvents& events, Clock clock)
    : console_(console),
      clock_(std::move(clock)),
      sessionLog_([this](const std::string& module) { onFriendsListed(module); }) {
    // Subscribed before the first look at the list, so that no change falls
    // between the two; a notice that comes meanwhile waits for that look.
    contacts_ = runtime::subscribeContactChanges(
        [this](const runtime::ContactNotice& notice) { onContactChange(notice); });
    compareContacts(true);
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
    events_ = events.subscribe([this](const CoreEvent& event) {
        if (const auto* stored = std::get_if<MessageStored>(&event))
            onMessageStored(stored->event);
    });
}

LiveEvents::~LiveEvents() {
    acks_.reset();
    events_.reset();
    contacts_.reset();
}

void LiveEvents::refreshContacts() {
    compareContacts(false);
}

void LiveEvents::onAck(const Ack& ack) {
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
                console_.print(tag(ack.module) + "login failed: " +
                               loginFailureText(reason ? *reason : 0, ack.module));
            }
            break;
        case AckType::Message:  // sent_messages.h
        case AckType::File:
            break;
    }
}

void LiveEvents::onStatus(const std::string& module, int status) {
    std::string line = tag(module) + "status: " + statusWord(status);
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
        if (std::string reason = sessionLog_.takeDropReason(module); !reason.empty())
            line += " (" + reason + ")";
    }
    console_.print(line);
}

void LiveEvents::onFriendsListed(const std::string& module) {
    {
        // Changes from here on (the first poll round's new contacts) are
        // shown again at once.
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (listing_.erase(module) == 0 || leaving_.contains(module))
            return;  // an account on its way out has no friends list to tell
        summaryDue_.insert(module);
    }
    // The summary reads the store and prints: not inside the log's lock.
    if (Scheduler* scheduler = scheduler_) {
        scheduler->after(std::chrono::milliseconds(0),
                         [this, module] { showFriendsSummary(module); });
    } else {
        showFriendsSummary(module);
    }
}

void LiveEvents::showFriendsSummary(const std::string& module) {
    {
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (summaryDue_.erase(module) == 0)
            return;  // offline meanwhile
    }
    console_.print(tag(module) + friendsSummary(listContactViews(module)));
}

void LiveEvents::accountLeaving(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    leaving_.insert(module);
}

bool LiveEvents::quitting(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    return leaving_.contains(module);
}

bool LiveEvents::leaving(const std::string& module) {
    {
        std::lock_guard<std::mutex> lock(listingMutex_);
        if (leaving_.contains(module))
            return true;
    }
    return sessionLog_.dropping(module);
}

bool LiveEvents::listing(const std::string& module) {
    std::lock_guard<std::mutex> lock(listingMutex_);
    return listing_.contains(module);
}

void LiveEvents::onMessageStored(const StoredEvent& event) {
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    ContactView from = viewContact(event.contact);
    // The host's word about the conversation, not a line of anyone in it.
    if (event.record.flags & kEventFlagNotice) {
        console_.print(tag(event.module) + "[" + messageTime(event.record.timestamp, clock_()) +
                       "] notice about " + from.name + " - " + displayMessage(event.record.text));
        return;
    }
    // Our own private messages show when sent; in a room, nothing confirms a
    // send, so our text shows when the service echoes it.
    if (mine && !from.room)
        return;
    std::string who = from.room ? roomSpeaker(event.contact, event.record.userId, mine) : from.name;
    // Printing it does not make it read (unread_counts.h): only a history page
    // does, or the conversation in focus (message_alerts.h).
    std::string line = tag(event.module) + "[" + messageTime(event.record.timestamp, clock_()) +
                       "] " + colourName(who, console_.colourNames()) + ": ";
    const std::string body =
        event.type == kEventTypeFile ? photoLabel(event) : displayMessage(event.record.text);
    // Before the line: whoever sees it sees the message read (in focus)
    // already. Our own words echoed by a room are news to nobody.
    if (MessageAlerts* alerts = alerts_; alerts && !mine)
        alerts->shown(event, who, body);
    console_.print(line + body);
}

void LiveEvents::onContactChange(const runtime::ContactNotice& notice) {
    std::lock_guard<std::mutex> lock(contactsMutex_);
    if (!modules_.contains(notice.module))
        return;
    if (notice.change == runtime::ContactChange::Removed) {
        auto it = known_.find(notice.contact);
        if (it == known_.end())
            return;
        if (it->second.announced)
            console_.print(contactWho(it->second.view) + " removed");
        known_.erase(it);
        return;
    }
    ContactView now = viewContact(notice.contact);
    if (now.module.empty())
        return;  // deleted meanwhile; its own notice follows
    auto it = known_.try_emplace(notice.contact, KnownContact{now, false}).first;
    // A contact is added before any of its settings: its line waits for the
    // name or status that follows.
    if (notice.change == runtime::ContactChange::Added && !it->second.announced)
        return;
    showChanges(it->second, now);
}

void LiveEvents::showChanges(KnownContact& known, const ContactView& now) {
    if (listing(now.module)) {
        // Part of the friends list a login brings: told by its summary.
        known.view = now;
        known.announced = true;
        return;
    }
    std::string who = contactWho(now);
    std::string state = now.room ? "chat room" : now.online ? "online" : "offline";
    if (!known.announced) {
        // A new room announces itself as it goes online (room_events.h).
        if (!now.room)
            console_.print(who + " added, " + state);
    } else {
        if (!now.room && known.view.name != now.name) {  // rooms: room_events.h
            console_.print(tag(now.module) + "contact #" + std::to_string(now.handle) +
                           " is now called " + now.name);
        }
        // Offline with the account: its status line says so.
        if (!now.room && known.view.online != now.online && (now.online || !leaving(now.module)))
            console_.print(who + " is now " + state);
    }
    known.view = now;
    known.announced = true;
}

void LiveEvents::compareContacts(bool quiet) {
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
            showChanges(entry, view);
    }
    if (!quiet) {
        for (const auto& [handle, gone] : known_) {
            if (!now.contains(handle) && gone.announced)
                console_.print(contactWho(gone.view) + " removed");
        }
    }
    known_.swap(known);
    modules_.swap(modules);
}

}  // namespace app
