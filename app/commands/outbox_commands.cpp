// The outbox commands: the failed messages and photos, and sending one again
// at once; and how an entry is handed to its account again, for 'resend' and
// for the outbox sender alike.
#include <charconv>

#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/texts.h"
#include "host/proto.h"
#include "host/utils.h"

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
        const std::string number = std::to_string(entry.number);
        const std::string tag = "[" + displayText(entry.module) + "]";
        // Read back from the outbox's file: the module's name too is printed clean.
        std::string what =
            entry.isPhoto()
                ? "photo " + displayText(entry.photo) +
                      (entry.text.empty() ? std::string() : ": " + displayText(entry.text))
                : displayText(entry.text);
        console_.print("#" + number + "  " + localTime(entry.time) + "  " + tag + " to " +
                       addressee(entry) + ": " + what);
        std::string plan;
        if (entry.sending) {
            plan = "being sent now";
        } else if (entry.unanswered && entry.isPhoto()) {
            plan =
                "the service did not answer and may have it: not sent again by itself; "
                "'resend " +
                number + "' sends it again";
        } else {
            plan = entry.unanswered
                       ? "the service did not answer; when " + tag +
                             " comes online, it leaves the outbox should the service show it "
                             "within one poll round, else it is sent again"
                       : "sent again when " + tag + " comes online, after its first poll round";
            if (outboxSender_.waitsForRound(entry.module))
                plan += " (waiting for that round now)";
        }
        console_.print("    " + displayText(entry.reason) + "; " + plan);
    }
    console_.print("'resend <number>' sends one again at once");
}

void Messenger::resend(const Words& words) {
    const int number = outboxNumber(words[1]);
    if (!number || !outbox_.find(number)) {
        console_.error("no message " + words[1] + " in the outbox (see 'outbox')");
        return;
    }
    if (std::string problem = resendEntry(number); !problem.empty()) {
        console_.error(problem);
        return;
    }
}

std::string Messenger::resendEntry(int number) {
    std::optional<OutboxEntry> entry = outbox_.find(number);
    const std::string which = "outbox #" + std::to_string(number);
    if (!entry)
        return "no message " + std::to_string(number) + " in the outbox";
    PROTO_INTERFACE* account = nullptr;
    for (PROTO_INTERFACE* each : plugin_.accounts()) {
        if (compareTextNoCase(each->moduleName, entry->module) == 0)
            account = each;
    }
    if (!account)
        return which + ": no account \"" + displayText(entry->module) +
               "\"; it stays in the outbox";
    if (account->currentStatus.load() != kStatusOnline) {
        return which + ": [" + entry->module + "] is " + statusWord(account->currentStatus.load()) +
               "; it stays in the outbox and is sent when the account comes online";
    }
    entry = outbox_.beginSending(number);
    if (!entry)
        return which + " is being sent already";
    console_.print(which + ": sending again");
    sendOutboxEntry(*entry);
    return {};
}

void Messenger::sendOutboxEntry(const OutboxEntry& entry) {
    const std::string which = "outbox #" + std::to_string(entry.number);
    ContactView to = viewContact(entry.contact);
    PROTO_INTERFACE* account = nullptr;
    for (PROTO_INTERFACE* a : plugin_.accounts()) {
        if (a->moduleName == entry.module)
            account = a;
    }
    // Nothing handed over: the entry stays as it was.
    auto notNow = [&](const std::string& why) {
        outbox_.sendFailed(entry.number, entry.reason, entry.unanswered);
        console_.error(which + ": " + why + "; it stays in the outbox");
    };
    if (to.module != entry.module) {
        notNow("its contact is gone");
        return;
    }
    if (!account || account->currentStatus.load() != kStatusOnline) {
        notNow("[" + entry.module + "] is not online");
        return;
    }
    if (entry.isPhoto()) {
        transfers_.sendPhoto(*account, entry.contact, entry.photo, entry.text, entry.number);
    } else if (to.room) {
        sendToRoom(entry.contact, entry.text);
    } else {
        sendToContact(entry.contact, to, entry.text);
    }
}

}  // namespace app
