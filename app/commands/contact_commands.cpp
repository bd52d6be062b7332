// The contact commands: the list, a conversation's history, sending.
#include <optional>

#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/history_page.h"
#include "app/core/texts.h"
#include "app/core/unread_counts.h"
#include "app/terminal/colour.h"
#include "app/terminal/history_lines.h"
#include "app/terminal/message_time.h"
#include "host/proto.h"
#include "runtime/acks/host_call.h"
#include "runtime/store/history_pages.h"

namespace app {

// Prints one row per contact of each account accountsToList yields, as "#<handle>  <name>
// <state><unread>  [<module>]", adding " (not on list)" for a contact that is neither on the list
// nor a room; it prints nothing more when accountsToList yields no list.
void Messenger::contacts(const Words& words) {
    std::optional<std::vector<std::string>> wanted = accountsToList(words);
    if (!wanted)
        return;
    // Set by the first contact of any account, so "no contacts yet" appears only when every listed
    // account has none.
    bool any = false;
    for (const std::string& module : *wanted) {
        for (const ContactView& view : listContactViews(module)) {
            any = true;
            // A room is shown as "chat room" whatever its online flag says.
            std::string state = view.room ? "chat room" : view.online ? "online" : "offline";
            console_.print("#" + std::to_string(view.handle) + "  " +
                           colourName(view.name, console_.colourNames()) + "  " + state +
                           unreadColumn(unreadCount(view.handle)) + "  [" + module + "]" +
                           (view.onList || view.room ? "" : " (not on list)"));
        }
    }
    if (!any)
        console_.print("no contacts yet");
}

void Messenger::history(const Words& words) {
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    // The page size follows the terminal's rows only when output goes to a terminal; otherwise
    // defaultPageSize gets nothing and picks its own.
    std::optional<int> rows = console_.terminalOutput() ? terminalRows() : std::nullopt;
    ParsedHistoryRequest parsed =
        parseHistoryRequest({words.begin() + 2, words.end()}, defaultPageSize(rows));
    if (!parsed.request) {
        console_.error(parsed.error);
        return;
    }
    const HistoryRequest& request = *parsed.request;
    const MCONTACT handle = found.contact;
    const ContactView contact = viewContact(handle);
    // The contact as it can be typed again, so the hints print a ready command: Elliot Reyes
    // becomes "Elliot Reyes" in quotes.
    const std::string typed = quoteWord(words[1]);
    ShownPage page;
    switch (request.kind) {
        case HistoryRequest::Kind::Newest:
            page = reader_.newest(handle, request.count);
            break;
        case HistoryRequest::Kind::Earlier:
            page = reader_.earlier(handle, request.count);
            break;
        case HistoryRequest::Kind::Later:
            page = reader_.later(handle, request.count);
            break;
        // A page centred on a search result: the number must be one the last search showed, in
        // this conversation, and still in the history.
        case HistoryRequest::Kind::Around: {
            const std::string number = std::to_string(request.result);
            const std::optional<FoundMessage> hit = search_.result(request.result);
            if (!hit) {
                const std::size_t shown = search_.shownCount();
                // With no search shown the user is told how to search; otherwise the valid range,
                // e.g. "the last search showed 1 to 12".
                console_.error(shown == 0
                                   ? "no search result " + number +
                                         ": no search has shown any (search <words>)"
                                   : "no search result " + number +
                                         ": the last search showed 1 to " + std::to_string(shown));
                return;
            }
            // Names the other conversation and gives the history command that would show the
            // result there.
            if (hit->contact != handle) {
                const ContactView other = viewContact(hit->contact);
                console_.error("search result " + number + " is in the conversation with " +
                               other.name + ": history " + quoteWord(other.name) + " at " + number);
                return;
            }
            std::optional<ShownPage> around = reader_.around(handle, hit->event, request.count);
            if (!around) {
                console_.error("search result " + number + " is no longer in the history");
                return;
            }
            page = std::move(*around);
            break;
        }
    }
    // An empty page means either no messages at all (nothing before the history's end) or that the
    // page ran past an end: Later ran past the newest, the other kinds past the oldest.
    if (page.events.empty()) {
        const bool none = runtime::countEventsBefore(handle, runtime::kHistoryEnd).events == 0;
        console_.print(none ? "no messages with " + contact.name
                       : request.kind == HistoryRequest::Kind::Later
                           ? "no messages with " + contact.name + " after those shown"
                           : "no messages with " + contact.name + " before those shown");
        return;
    }
    // The count goes to the hints only when the user typed one, so the suggested commands repeat
    // it.
    showHistoryPage(contact, typed, page,
                    request.countGiven ? std::optional(request.count) : std::nullopt);
}

// Prints the hint about earlier messages, then each event with its time relative to now, with the
// unread marker just before the event at index firstUnread, then the hint about later ones; the
// events are marked read only after they are printed.
void Messenger::showHistoryPage(const ContactView& view, const std::string& contactAsTyped,
                                const ShownPage& page, std::optional<std::size_t> countGiven) {
    if (page.earlier > 0)
        console_.print(earlierHint(page.earlier, page.earlierUnread, contactAsTyped, countGiven));
    const uint32_t now = wallClockSeconds();
    const bool colour = console_.colourNames();
    const HistoryLines lines(view);
    for (std::size_t i = 0; i < page.events.size(); ++i) {
        if (page.firstUnread == i)
            console_.print(unreadMarker(writesUtf8()));
        const StoredEvent& event = page.events[i];
        console_.print(lines.line(event, messageTime(event.record.timestamp, now), colour));
    }
    if (page.later > 0)
        console_.print(laterHint(page.later, contactAsTyped, countGiven));
    markShownAsRead(page.events);
}

// words[1] is the contact; the text is the rest of the line after two words, spacing kept; a line
// with no text gives "" and is refused below like a blank one ("send Ana   ").
void Messenger::send(const std::string& line, const Words& words) {
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    std::string text = freeTextAfter(line, 2).value_or("");
    if (text.find_first_not_of(" \t") == std::string::npos) {
        console_.error("nothing to send: the text is empty");
        return;
    }
    ContactView contact = viewContact(found.contact);
    // Rooms and single contacts go through different senders; the result of sendToContact is not
    // used here.
    if (contact.room) {
        sendToRoom(found.contact, text);
        return;
    }
    sendToContact(found.contact, contact, text);
}

// Returns false when no account is named by the contact's module. It reports "sending", not sent:
// the outcome comes later through the acknowledgement matched by sent_.
bool Messenger::sendToContact(MCONTACT handle, const ContactView& contact,
                              const std::string& text) {
    PROTO_INTERFACE* account = accountNamed(contact.module);
    if (!account)
        return false;
    runtime::HostCall scope;
    // The lock ends before the scope does: an acknowledgement held back until
    // the scope ends must be able to take it.
    auto lock = sent_.lockSends();
    // SendText and expectSend both run under the lock, so anything else that takes it finds this
    // send already recorded with its sequence number.
    int sequence = account->SendText(handle, 0, text.c_str());
    sent_.expectSend(contact.module, sequence, handle, text, nowSeconds());
    console_.print("[" + contact.module + "] message to " + contact.name + ": sending");
    return true;
}

}  // namespace app
