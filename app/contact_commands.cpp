// The contact commands: the list, a conversation's history, sending.
#include "app/command_line.h"
#include "app/contact_directory.h"
#include "app/messenger.h"
#include "app/photo_label.h"
#include "app/room_directory.h"
#include "app/texts.h"
#include "host/proto.h"
#include "runtime/frame/host_call.h"
#include "runtime/store/history_admin.h"

namespace app {

// When accountsToList gives nothing, no line is printed. A room is shown as "chat room" whatever
// its online flag, and "(not on list)" marks only non-room contacts off the list; "no contacts
// yet" also follows an empty account list.
void Messenger::contacts(const Words& words) {
    std::optional<std::vector<std::string>> wanted = accountsToList(words);
    if (!wanted)
        return;
    bool any = false;
    for (const std::string& module : *wanted) {
        for (const ContactView& view : listContactViews(module)) {
            any = true;
            std::string state = view.room ? "chat room" : view.online ? "online" : "offline";
            console_.print("#" + std::to_string(view.handle) + "  " + view.name + "  " + state +
                           "  [" + module + "]" +
                           (view.onList || view.room ? "" : " (not on list)"));
        }
    }
    if (!any)
        console_.print("no contacts yet");
}

// words[1] is read without a check, so the caller must supply at least two words. Rooms name each
// speaker through roomSpeaker; otherwise a sent event shows "me" and a received one the contact's
// name. File events show photoLabel's text instead of the record text.
void Messenger::history(const Words& words) {
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    ContactView contact = viewContact(found.contact);
    std::vector<StoredEvent> events = runtime::listContactEvents(found.contact);
    if (events.empty()) {
        console_.print("no messages with " + contact.name);
        return;
    }
    for (const StoredEvent& event : events) {
        bool mine = (event.record.flags & kEventFlagSent) != 0;
        std::string who = contact.room ? roomSpeaker(found.contact, event.record.userId, mine)
                          : mine       ? "me"
                                       : contact.name;
        std::string body = event.record.text;
        if (event.type == kEventTypeFile)
            body = photoLabel(event);
        console_.print("[" + localTime(event.record.timestamp) + "] " + who + ": " + body);
    }
}

// The message is everything after the first two words; a missing rest, or one of only spaces and
// tabs, is refused before the contact is viewed. Rooms and single contacts go to different
// senders, and neither result is checked here.
void Messenger::send(const std::string& line, const Words& words) {
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    std::string text = restAfterWords(line, 2).value_or("");
    if (text.find_first_not_of(" \t") == std::string::npos) {
        console_.error("empty message: nothing sent");
        return;
    }
    ContactView contact = viewContact(found.contact);
    if (contact.room) {
        sendToRoom(found.contact, text);
        return;
    }
    sendToContact(found.contact, contact, text);
}

// Returns false, printing nothing, when the contact's module names no account. The send lock spans
// SendText and expectSend, so anything else taking lockSends waits until this sequence number is
// registered with its text and time.
bool Messenger::sendToContact(MCONTACT handle, const ContactView& contact,
                              const std::string& text) {
    PROTO_INTERFACE* account = accountNamed(contact.module);
    if (!account)
        return false;
    runtime::HostCall scope;
    // The lock ends before the scope does: an acknowledgement held back until
    // the scope ends must be able to take it.
    auto lock = live_.lockSends();
    int sequence = account->SendText(handle, 0, text.c_str());
    live_.expectSend(contact.module, sequence, handle, text, nowSeconds());
    console_.print("[" + contact.module + "] message #" + std::to_string(sequence) + " to " +
                   contact.name + ": sending");
    return true;
}

}  // namespace app
