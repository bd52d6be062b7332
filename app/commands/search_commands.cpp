// "search": finding messages by their words, a page at a time; the results
// stay in the core (message_search.h) for "search more" and "history at".
#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/commands/search_line.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/history_page.h"
#include "app/core/room_directory.h"
#include "app/terminal/history_lines.h"
#include "app/terminal/message_time.h"
#include "host/utils.h"

namespace app {

void Messenger::search(const std::string& line) {
    const SearchLine parsed = parseSearchLine(line);
    if (!parsed.error.empty()) {
        console_.error(parsed.error);
        return;
    }
    // The row count is passed only when output goes to a terminal; otherwise defaultPageSize gets
    // nothing.
    std::optional<int> rows = console_.terminalOutput() ? terminalRows() : std::nullopt;
    const std::size_t count = defaultPageSize(rows);
    // "search more" goes on with the stored search. next returns nothing when no search has been
    // started.
    if (parsed.more) {
        std::optional<FoundPage> page = search_.next(count);
        if (!page) {
            console_.error("no search to go on with: search <words> first");
            return;
        }
        // A page holding an error is not caught here. It goes on to showSearchPage, which prints
        // the error.
        if (page->error.empty() && page->results.empty()) {
            console_.print("no more results");
            return;
        }
        showSearchPage(*page);
        return;
    }
    SearchRequest request;
    request.query = parsed.query;
    // The conversation is settled before "from", because authorNamed looks the name up among that
    // room's members first.
    if (parsed.in) {
        const ContactLookup found = findContact(modules(), *parsed.in);
        if (!found.contact) {
            console_.error(found.error);
            return;
        }
        request.conversation = found.contact;
    }
    if (parsed.from) {
        std::optional<runtime::SearchAuthor> author =
            authorNamed(*parsed.from, request.conversation);
        if (!author)
            return;
        request.author = std::move(*author);
    }
    const FoundPage page = search_.start(std::move(request), count);
    if (page.error.empty() && page.results.empty()) {
        console_.print("no messages match " + displayText(parsed.query));
        return;
    }
    showSearchPage(page);
}

void Messenger::showSearchPage(const FoundPage& page) {
    if (!page.error.empty()) {
        console_.error("search: " + displayText(page.error));
        return;
    }
    // The clock is read once, so every line on the page is timed against the same moment.
    const uint32_t now = wallClockSeconds();
    const bool colour = console_.colourNames();
    for (const FoundMessage& found : page.results)
        console_.print(searchResultLine(found, now, colour));
    // "search more" is offered only when the page says more results follow.
    console_.print(std::string("(") + (page.more ? "more: search more; " : "") +
                   "a result in its conversation: history <contact> at <number>)");
}

std::optional<runtime::SearchAuthor> Messenger::authorNamed(const std::string& name,
                                                            std::optional<MCONTACT> conversation) {
    // "me", in any case, makes the user the author, with no contact.
    if (compareTextNoCase(name, "me") == 0)
        return runtime::SearchAuthor{true, 0, {}};
    const std::optional<RoomView> room = conversation ? viewRoom(*conversation) : std::nullopt;
    if (room) {
        // In a room, its members by their nick, its first word, or user id.
        const std::wstring wide = utf8ToWide(name);
        // For example, the nick "Ana Lima" matches "ana lima" or "Ana" without case. The user id
        // must match exactly.
        for (const ChatMember& member : room->members) {
            const std::wstring_view nick = member.nick;
            const std::wstring_view firstName = nick.substr(0, nick.find(L' '));
            if (compareTextNoCase(nick, wide) == 0 || compareTextNoCase(firstName, wide) == 0 ||
                member.userId == wide) {
                if (member.isMe)
                    return runtime::SearchAuthor{true, 0, {}};
                return runtime::SearchAuthor{false, 0, wideToUtf8(member.userId)};
            }
        }
    }
    // Outside a room, or when no member matched, the name is looked up as a contact. A chat room
    // cannot be an author.
    const ContactLookup found = findContact(modules(), name);
    const ContactView view = found.contact ? viewContact(found.contact) : ContactView{};
    if (!found.contact || view.room) {
        std::string why =
            found.contact ? "\"" + displayText(name) + "\" is a chat room" : found.error;
        if (room)
            why += "; nor is it a member of " + room->title;
        console_.error(why + " (from <contact>, a member's name, or me)");
        return std::nullopt;
    }
    return runtime::SearchAuthor{false, found.contact, view.uid};
}

}  // namespace app
