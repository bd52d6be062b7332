// The outbox commands: the failed messages and photos, sending one again at
// once or dropping it for good; and how an entry is handed to its account
// again, for 'resend' and for the outbox sender alike.
#include <charconv>

#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/profile_folders.h"
#include "app/core/texts.h"
#include "app/terminal/page_form.h"
#include "host/proto.h"
#include "host/utils.h"

namespace app {
namespace {

// "3" or "#3"; 0 when it is no message number.
int outboxNumber(std::string_view word) {
    // A leading '#' is dropped, so "#3" and "3" read alike. from_chars must then use up every
    // remaining character, so "3x" or an empty word gives 0. A zero, a negative number or an
    // out-of-range number also gives 0.
    if (!word.empty() && word.front() == '#')
        word.remove_prefix(1);
    int number = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc() && end == word.data() + word.size() && number > 0 ? number : 0;
}

// The contact as it is called now, or its number when it is gone.
std::string addressee(const OutboxEntry& entry) {
    ContactView to = viewContact(entry.contact);
    // The contact counts as gone when its module no longer matches the one stored with the entry.
    // The stored number is shown instead of a name then.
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
    // Each entry takes two lines: a heading with its number, time, account and text, then an
    // indented line with its reason and plan.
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
        // The plan is chosen in this order: an entry being sent now comes first. An unanswered
        // photo is never resent by itself. Every other entry waits for its account to come online.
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
            // The note is added only while the outbox sender reports that this module is still
            // waiting for its round.
            if (outboxSender_.waitsForRound(entry.module))
                plan += " (waiting for that round now)";
        }
        console_.print("    " + displayText(entry.reason) + "; " + plan);
    }
    console_.print("'resend <number>' sends one again at once, 'discard <number>' drops it");
}

void Messenger::resend(const Words& words) {
    // A word that is no number gives 0 and is rejected before any lookup. The error repeats the
    // word as it was typed.
    const int number = outboxNumber(words[1]);
    if (!number || !outbox_.find(number)) {
        console_.error("no message " + words[1] + " in the outbox (see 'outbox')");
        return;
    }
    // resendEntry returns an empty string once the entry has been handed over; anything else is
    // the reason it was not.
    if (std::string problem = resendEntry(number); !problem.empty()) {
        console_.error(problem);
        return;
    }
}

// Checks run in order: the entry exists, an account carries its module name, and that account is
// online. Only then is the entry marked as sending. Any earlier failure returns text and leaves
// the entry unchanged.
std::string Messenger::resendEntry(int number) {
    std::optional<OutboxEntry> entry = outbox_.find(number);
    const std::string which = "outbox #" + std::to_string(number);
    if (!entry)
        return "no message " + std::to_string(number) + " in the outbox";
    PROTO_INTERFACE* account = nullptr;
    // There is no break, so the last account matching the name (compared without case) is used.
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
    // beginSending returns nothing when the entry is already being sent. Its result replaces the
    // earlier copy, so the entry that is sent is the one it marked.
    entry = outbox_.beginSending(number);
    if (!entry)
        return which + " is being sent already";
    console_.print(which + ": sending again");
    sendOutboxEntry(*entry);
    return {};
}

void Messenger::discard(const Words& words) {
    const int number = outboxNumber(words[1]);
    // The lookup is skipped when the word was no number.
    const std::optional<OutboxEntry> entry = number ? outbox_.find(number) : std::nullopt;
    if (!entry) {
        console_.error("no message " + words[1] + " in the outbox (see 'outbox')");
        return;
    }
    const std::string which = "outbox #" + std::to_string(number);
    // This check only gives a clear answer before the question is asked. discardEntry checks again
    // through BeingSent, because a send can begin while the question waits.
    if (entry->sending) {
        console_.error(which + " is being sent now; what becomes of it is told when it is known");
        return;
    }
    const std::string what =
        entry->isPhoto()
            ? "the photo " + displayText(std::filesystem::path(entry->photo).filename().string())
            : "\"" + displayText(entry->text) + "\"";
    const std::optional<bool> sure = askYesNo(
        console_, "[" + displayText(entry->module) + "] " + which + " to " + addressee(*entry) +
                      ": discard " + what + "? It is not sent then. [y/n]");
    // Only an explicit yes discards: a no, or no answer at all, keeps the entry.
    if (sure != true) {
        console_.print(which + " kept");
        return;
    }
    if (std::string problem = discardEntry(number); !problem.empty())
        console_.error(problem);
}

std::string Messenger::discardEntry(int number) {
    const std::string which = "outbox #" + std::to_string(number);
    // The sender reports one of four outcomes. Only Discarded carries an entry that needs cleaning
    // up after.
    const Outbox::Discard discarded = outboxSender_.discard(number);
    switch (discarded.outcome) {
        case Outbox::Discard::Outcome::Discarded:
            // A photo the page handed over was kept for the outbox alone.
            if (discarded.entry.isPhoto())
                removeIfUpload(discarded.entry.photo);
            return {};
        case Outbox::Discard::Outcome::NotThere:
            return "no message " + std::to_string(number) + " in the outbox";
        case Outbox::Discard::Outcome::BeingSent:
            return which + " is being sent now; what becomes of it is told when it is known";
        case Outbox::Discard::Outcome::NotSaved:
            return which + " stays: " + discarded.problem;
    }
    // Reached only when the outcome holds a value outside the four cases.
    return {};
}

// resendEntry marks the entry as sending before it calls this. Each early return goes through
// notNow, which calls sendFailed with the entry's own reason and unanswered flag, so the entry
// goes back to how it was.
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
    // Here the account's module name must match exactly, and the account must be online.
    if (!account || account->currentStatus.load() != kStatusOnline) {
        notNow("[" + entry.module + "] is not online");
        return;
    }
    // A photo carries its outbox number into the transfer. Text goes to a room or to a single
    // contact, depending on the contact's view.
    if (entry.isPhoto()) {
        transfers_.sendPhoto(*account, entry.contact, entry.photo, entry.text, entry.number);
    } else if (to.room) {
        sendToRoom(entry.contact, entry.text);
    } else {
        sendToContact(entry.contact, to, entry.text);
    }
}

}  // namespace app
