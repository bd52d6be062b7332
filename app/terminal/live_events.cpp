#include "app/terminal/live_events.h"

#include <string>
#include <variant>

#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "app/core/texts.h"
#include "app/terminal/colour.h"
#include "app/terminal/photo_label.h"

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
std::string friendsSummary(std::size_t friends, std::size_t online) {
    if (friends == 0)
        return "no friends on the list yet";
    return std::to_string(friends) + (friends == 1 ? " friend, " : " friends, ") +
           std::to_string(online) + " online";
}

}  // namespace

LiveEvents::LiveEvents(Console& console, CoreEvents& events, Clock clock)
    : console_(console), clock_(std::move(clock)) {
    events_ = events.subscribe(
        [this](const CoreEvent& event) { std::visit([this](const auto& e) { show(e); }, event); });
}

void LiveEvents::show(const AccountStatus& status) {
    switch (status.kind) {
        case AccountStatus::Kind::Status:
            console_.print(tag(status.module) + "status: " + statusWord(status.status) +
                           (status.reason.empty() ? "" : " (" + status.reason + ")"));
            break;
        case AccountStatus::Kind::LoginFailed:
            console_.print(tag(status.module) + "login failed: " + status.reason);
            break;
        case AccountStatus::Kind::FriendsListed:
            console_.print(tag(status.module) +
                           friendsSummary(status.friends, status.friendsOnline));
            break;
    }
}

void LiveEvents::show(const ContactChanged& changed) {
    const ContactView& now = changed.contact;
    switch (changed.change) {
        case ContactChanged::Change::Added:
            console_.print(contactWho(now) + " added, " + (now.online ? "online" : "offline"));
            break;
        case ContactChanged::Change::Renamed:
            console_.print(tag(now.module) + "contact #" + std::to_string(now.handle) +
                           " is now called " + now.name);
            break;
        case ContactChanged::Change::Presence:
            console_.print(contactWho(now) + " is now " + (now.online ? "online" : "offline"));
            break;
        case ContactChanged::Change::Removed:
            console_.print(contactWho(now) + " removed");
            break;
    }
}

void LiveEvents::show(const MessageStored& stored) {
    const StoredEvent& event = stored.event;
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

}  // namespace app
