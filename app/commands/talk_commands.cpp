// The conversation commands: a conversation in focus (talk_focus.h), the
// list of conversations with unread messages, and the next unread one.
#include <algorithm>
#include <array>

#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/commands/talk_focus.h"
#include "app/core/contact_directory.h"
#include "app/core/history_page.h"
#include "app/core/unread_counts.h"
#include "app/terminal/colour.h"
#include "app/terminal/message_time.h"

namespace app {
namespace {

std::string unreadWords(std::size_t count) {
    return std::to_string(count) + " unread";
}

// Every contact and room of the accounts.
std::vector<MCONTACT> conversationsOf(const std::vector<std::string>& modules) {
    std::vector<MCONTACT> contacts;
    for (const std::string& module : modules) {
        for (const ContactView& view : listContactViews(module))
            contacts.push_back(view.handle);
    }
    return contacts;
}

}  // namespace

bool Messenger::isCommandName(std::string_view word) const {
    // "msg" or "say" in focus starts a message; a command needs its '/'.
    const std::vector<std::string> names = commands_.namesInFocus();
    return std::find(names.begin(), names.end(), word) != names.end();
}

std::optional<std::string> Messenger::commandOfLine(const std::string& typed) {
    const MCONTACT focus = alerts_.focus();
    LineMeaning meaning = meaningOfLine(
        typed, focus != 0, [this](std::string_view word) { return isCommandName(word); });
    switch (meaning.kind) {
        case LineMeaning::Kind::Command: {
            // In focus, the commands about one conversation name the focus
            // when they name none.
            const std::vector<std::string> words = splitWords(meaning.text).words;
            if (focus != 0 && words.size() == 1 && (words[0] == "history" || words[0] == "members"))
                return words[0] + " #" + std::to_string(focus);
            // "history more", "history newer", "history at 3" page through it too.
            if (focus != 0 && words.size() >= 2 && words[0] == "history" &&
                (words[1] == "more" || words[1] == "newer" || words[1] == "at"))
                return "history #" + std::to_string(focus) + " " +
                       restAfterWords(meaning.text, 1).value_or("");
            return std::move(meaning.text);
        }
        case LineMeaning::Kind::Message:
            sendToFocus(meaning.text);
            return std::nullopt;
        case LineMeaning::Kind::Error:
            console_.error(meaning.text);
            return std::nullopt;
    }
    return std::nullopt;
}

void Messenger::talk(const Words& words) {
    if (words.size() > 2) {
        console_.error("usage: talk [<contact|room>] (quote a name with blanks)");
        return;
    }
    if (words.size() == 1) {
        const MCONTACT left = alerts_.focus();
        if (left == 0) {
            console_.print("no conversation in focus; talk <contact|room> puts one there");
            return;
        }
        alerts_.setFocus(0);
        console_.setPrompt("> ");
        console_.print("left the conversation with " + viewContact(left).name);
        return;
    }
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    const ContactView view = viewContact(found.contact);
    alerts_.setFocus(found.contact);
    console_.setPrompt(view.name + "> ");
    std::string line = "[" + view.module + "] talking to " + view.name +
                       ": a line that is not a command goes there; 'talk' alone leaves";
    if (const std::size_t count = unreadCount(found.contact); count > 0)
        line += " (" + unreadWords(count) + ": history)";
    console_.print(line);
}

void Messenger::say(const std::string& line) {
    // In focus "/say" never reaches here (talk_focus.h): only "say" typed
    // with no conversation in focus does.
    if (alerts_.focus() == 0) {
        console_.error("/say sends to the conversation in focus, and none is: talk <contact|room>");
        return;
    }
    sendToFocus(restAfterWords(line, 1).value_or(""));
}

void Messenger::sendToFocus(const std::string& text) {
    const MCONTACT focus = alerts_.focus();
    const ContactView view = viewContact(focus);
    if (view.module.empty()) {
        alerts_.setFocus(0);
        console_.setPrompt("> ");
        console_.error("the conversation in focus is gone (its account was removed): nothing sent");
        return;
    }
    if (text.find_first_not_of(" \t") == std::string::npos) {
        console_.error("empty message: nothing sent");
        return;
    }
    // The path of "send": a room takes the text typed into it.
    if (view.room) {
        sendToRoom(focus, text);
        return;
    }
    sendToContact(focus, view, text);
}

void Messenger::unread(const Words& /*words*/) {
    const std::vector<MCONTACT> contacts = conversationsOf(modules());
    const std::vector<UnreadConversation> found = unreadConversations(contacts);
    if (found.empty()) {
        console_.print("no unread messages");
        return;
    }
    const uint32_t now = wallClockSeconds();
    for (const UnreadConversation& each : found) {
        const ContactView view = viewContact(each.contact);
        console_.print("#" + std::to_string(each.contact) + "  " +
                       colourName(view.name, console_.colourNames()) + "  " +
                       unreadWords(each.count) + " since " + messageTime(each.oldest, now) + "  [" +
                       view.module + "]");
    }
    console_.print("next: shows the oldest unread messages");
}

void Messenger::next(const Words& /*words*/) {
    const std::vector<MCONTACT> contacts = conversationsOf(modules());
    const std::vector<UnreadConversation> found = unreadConversations(contacts);
    if (found.empty()) {
        console_.print("no unread messages");
        return;
    }
    const MCONTACT contact = found.front().contact;
    std::optional<int> rows = console_.terminalOutput() ? terminalRows() : std::nullopt;
    const ShownPage page = reader_.fromFirstUnread(contact, defaultPageSize(rows));
    const ContactView view = viewContact(contact);
    const std::string handle = "#" + std::to_string(contact);
    console_.print("--- " + handle + "  " + colourName(view.name, console_.colourNames()) + "  " +
                   unreadWords(found.front().count) + "  [" + view.module + "]");
    // As "history" shows it and marks it read; "history #n more" goes on.
    showHistoryPage(view, handle, page, std::nullopt);
    std::size_t left = 0;
    std::size_t conversations = 0;
    for (const UnreadConversation& each : unreadConversations(contacts)) {
        left += each.count;
        ++conversations;
    }
    if (left > 0) {
        console_.print("(" + unreadWords(left) + " in " + std::to_string(conversations) +
                       (conversations == 1 ? " conversation" : " conversations") + ": next)");
    }
}

}  // namespace app
