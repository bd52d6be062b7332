// The outbox commands: the failed messages, and sending one again.
#include <charconv>

#include "app/contact_directory.h"
#include "app/display_text.h"
#include "app/messenger.h"
#include "app/texts.h"
#include "host/proto.h"

namespace app {
namespace {

// "3" or "#3"; 0 when it is no message number.
int outboxNumber(std::string_view word) {
    if (!word.empty() && word.front() == '#')
        word.remove_prefix(1);
    int number = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc() && end == word.data() + word.size() && number > 0 ? number : 0;
}

// The contact as it is called now, or its number when it is gone.
std::string addressee(const OutboxEntry& entry) {
    ContactView to = viewContact(entry.contact);
    if (to.module != entry.module)
        return "#" + std::to_string(entry.contact) + " (no longer a contact)";
    return to.name;
}

}  // namespace

void Messenger::listOutbox() {
    const std::vector<OutboxEntry> entries = outbox_.entries();
    if (entries.empty()) {
        console_.print("the outbox is empty");
        return;
    }
    for (const OutboxEntry& entry : entries) {
        // Read back from the outbox's file: the module's name too is printed clean.
        console_.print("#" + std::to_string(entry.number) + "  " + localTime(entry.time) + "  [" +
                       displayText(entry.module) + "] to " + addressee(entry) + ": " +
                       displayText(entry.text));
        console_.print("    " + displayText(entry.reason) +
                       (entry.unanswered ? " (the service did not answer; should it have the "
                                           "message after all, it leaves the outbox by itself)"
                                         : ""));
    }
    console_.print("'resend <number>' sends one again");
}

void Messenger::resend(const Words& words) {
    const int number = outboxNumber(words[1]);
    std::optional<OutboxEntry> entry = number ? outbox_.find(number) : std::nullopt;
    if (!entry) {
        console_.error("no message " + words[1] + " in the outbox (see 'outbox')");
        return;
    }
    const std::string which = "outbox #" + std::to_string(number);
    ContactView to = viewContact(entry->contact);
    if (to.module != entry->module) {
        console_.error(which + ": its contact is gone; nothing sent");
        return;
    }
    PROTO_INTERFACE* account = accountNamed(entry->module);
    if (!account)
        return;
    if (account->currentStatus.load() != kStatusOnline) {
        console_.error(which + ": [" + entry->module + "] is " +
                       statusWord(account->currentStatus.load()) +
                       "; it stays in the outbox until it can be sent");
        return;
    }
    const bool handedOver = to.room ? sendToRoom(entry->contact, entry->text)
                                    : sendToContact(entry->contact, to, entry->text);
    if (!handedOver)
        return;
    // The new message has its own outcome; should it fail, it comes back as
    // a new entry.
    outbox_.remove(number);
    console_.print(which + " sent again; it left the outbox");
}

}  // namespace app
