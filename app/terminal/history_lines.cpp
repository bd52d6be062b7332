/*
 * Builds the text lines for one conversation's events and for search results. HistoryLines
 * resolves a room once in its constructor and caches each room author's label by user id and sent
 * flag, so speaker() builds each label at most once. The free functions give the unread marker,
 * the UTF-8 test and the line for one search hit.
 */
#include "app/terminal/history_lines.h"

#include <langinfo.h>

#include "app/core/display_text.h"
#include "app/terminal/colour.h"
#include "app/terminal/message_time.h"
#include "app/terminal/photo_label.h"

namespace app {

HistoryLines::HistoryLines(ContactView conversation) : conversation_(std::move(conversation)) {
    if (conversation_.room)
        room_ = viewRoom(conversation_.handle);
}

std::string HistoryLines::speaker(const StoredEvent& event) const {
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    if (!conversation_.room)
        return mine ? "me" : conversation_.name;
    // When viewRoom found nothing, each event asks roomSpeaker afresh and nothing is cached.
    if (!room_)
        return roomSpeaker(conversation_.handle, event.record.userId, mine);
    // try_emplace inserts an empty name only for a new (user id, own) pair, and the label is built
    // just then, for example "Hike / Ana".
    auto [known, added] = speakers_.try_emplace({event.record.userId, mine});
    if (added)
        known->second = room_->title + " / " + roomAuthor(*room_, event.record.userId, mine);
    return known->second;
}

std::string HistoryLines::line(const StoredEvent& event, std::string_view time, bool colour) const {
    const std::string when = "[" + std::string(time) + "] ";
    // A notice carries no speaker or colour: "[14:02] notice - text".
    if (event.record.flags & kEventFlagNotice)
        return when + "notice - " + displayMessage(event.record.text);
    std::string body =
        event.type == kEventTypeFile ? photoLabel(event) : displayMessage(event.record.text);
    return when + colourName(speaker(event), colour) + ": " + body;
}

std::string unreadMarker(bool unicode) {
    return unicode ? "──── unread ────" : "---- unread ----";
}

bool writesUtf8() {
    // nl_langinfo reports the character set of the LC_CTYPE locale in force; until the program
    // calls setlocale, that is the C locale's, which is not UTF-8.
    return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

std::string searchResultLine(const FoundMessage& found, uint32_t now, bool colour) {
    const ContactView view = viewContact(found.contact);
    std::string who;
    if (view.room) {
        who = roomSpeaker(found.contact, found.userId, found.own);
    } else {
        // A contact's result names the conversation and then the author: "Elliot / me" or "Elliot
        // / Elliot".
        who = view.name + " / " + (found.own ? std::string("me") : view.name);
    }
    std::string line = std::to_string(found.number) + ". [" + messageTime(found.timestamp, now) +
                       "] " + colourName(who, colour) + ": ";
    if (found.type == kEventTypeFile)
        line += "[photo #" + std::to_string(found.event) + "] ";
    for (const SnippetPiece& piece : found.snippet)
        line += piece.match ? markMatch(piece.text, colour) : piece.text;
    return line;
}

}  // namespace app
