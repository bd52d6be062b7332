#include "app/terminal/history_lines.h"

#include <langinfo.h>

#include <string_view>

#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "app/terminal/colour.h"
#include "app/terminal/message_time.h"
#include "app/terminal/photo_label.h"

namespace app {

std::string unreadMarker(bool unicode) {
    return unicode ? "──── unread ────" : "---- unread ----";
}

bool writesUtf8() {
    return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

std::string historyLine(const StoredEvent& event, const ContactView& view, uint32_t now,
                        bool colour) {
    const std::string time = "[" + messageTime(event.record.timestamp, now) + "] ";
    if (event.record.flags & kEventFlagNotice)
        return time + "notice - " + displayMessage(event.record.text);
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    const std::string who = view.room ? roomSpeaker(view.handle, event.record.userId, mine)
                            : mine    ? "me"
                                      : view.name;
    const std::string body =
        event.type == kEventTypeFile ? photoLabel(event) : displayMessage(event.record.text);
    return time + colourName(who, colour) + ": " + body;
}

std::string searchResultLine(const FoundMessage& found, uint32_t now, bool colour) {
    const ContactView view = viewContact(found.contact);
    std::string who;
    if (view.room) {
        who = roomSpeaker(found.contact, found.userId, found.own);
    } else {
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
