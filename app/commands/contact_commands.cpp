// The contact commands: the list, a conversation's history, sending.
#include <algorithm>
#include <span>

#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/history_page.h"
#include "app/core/room_directory.h"
#include "app/core/texts.h"
#include "app/core/unread_counts.h"
#include "app/terminal/colour.h"
#include "app/terminal/history_lines.h"
#include "app/terminal/message_time.h"
#include "host/proto.h"
#include "runtime/acks/host_call.h"
#include "runtime/store/history_admin.h"

namespace app {

void Messenger::contacts(const Words& words) {
    std::optional<std::vector<std::string>> wanted = accountsToList(words);
    if (!wanted)
        return;
    bool any = false;
    for (const std::string& module : *wanted) {
        for (const ContactView& view : listContactViews(module)) {
            any = true;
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
    std::optional<int> rows = console_.terminalOutput() ? terminalRows() : std::nullopt;
    ParsedPageRequest parsed =
        parsePageRequest({words.begin() + 2, words.end()}, defaultPageSize(rows));
    if (!parsed.request) {
        console_.error(parsed.error);
        return;
    }
    ContactView contact = viewContact(found.contact);
    std::vector<StoredEvent> events = runtime::listContactEvents(found.contact);
    if (events.empty()) {
        console_.print("no messages with " + contact.name);
        return;
    }
    Page page = pageOf(events.size(), *parsed.request);
    if (page.begin == page.end) {
        console_.print("no messages with " + contact.name + " before the newest " +
                       std::to_string(parsed.request->skip) + " (" + std::to_string(events.size()) +
                       " in all)");
        return;
    }
    if (page.begin > 0) {
        auto earlierUnread = std::count_if(events.begin(), events.begin() + page.begin, isUnread);
        console_.print(earlierHint(page.begin, static_cast<std::size_t>(earlierUnread),
                                   quoteWord(words[1]), *parsed.request));
    }
    std::span<const StoredEvent> shown(events.data() + page.begin, page.end - page.begin);
    const uint32_t now = wallClockSeconds();
    const HistoryLines lines(contact);
    for (const StoredEvent& event : shown) {
        console_.print(
            lines.line(event, messageTime(event.record.timestamp, now), console_.colourNames()));
    }
    markShownAsRead(shown);
}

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
    if (contact.room) {
        sendToRoom(found.contact, text);
        return;
    }
    sendToContact(found.contact, contact, text);
}

bool Messenger::sendToContact(MCONTACT handle, const ContactView& contact,
                              const std::string& text) {
    PROTO_INTERFACE* account = accountNamed(contact.module);
    if (!account)
        return false;
    runtime::HostCall scope;
    // The lock ends before the scope does: an acknowledgement held back until
    // the scope ends must be able to take it.
    auto lock = sent_.lockSends();
    int sequence = account->SendText(handle, 0, text.c_str());
    sent_.expectSend(contact.module, sequence, handle, text, nowSeconds());
    console_.print("[" + contact.module + "] message to " + contact.name + ": sending");
    return true;
}

}  // namespace app
