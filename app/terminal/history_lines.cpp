#include "app/terminal/history_lines.h"

#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "app/terminal/colour.h"
#include "app/terminal/photo_label.h"

namespace app {

std::string historyLine(const StoredEvent& event, const ContactView& conversation,
                        std::string_view time, bool colour) {
    const std::string when = "[" + std::string(time) + "] ";
    if (event.record.flags & kEventFlagNotice)
        return when + "notice - " + displayMessage(event.record.text);
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    std::string who = conversation.room
                          ? roomSpeaker(conversation.handle, event.record.userId, mine)
                      : mine ? "me"
                             : conversation.name;
    std::string body =
        event.type == kEventTypeFile ? photoLabel(event) : displayMessage(event.record.text);
    return when + colourName(who, colour) + ": " + body;
}

}  // namespace app
