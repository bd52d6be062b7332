#include "app/terminal/history_lines.h"

#include "app/core/display_text.h"
#include "app/terminal/colour.h"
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
    if (!room_)
        return roomSpeaker(conversation_.handle, event.record.userId, mine);
    auto [known, added] = speakers_.try_emplace({event.record.userId, mine});
    if (added)
        known->second = room_->title + " / " + roomAuthor(*room_, event.record.userId, mine);
    return known->second;
}

std::string HistoryLines::line(const StoredEvent& event, std::string_view time, bool colour) const {
    const std::string when = "[" + std::string(time) + "] ";
    if (event.record.flags & kEventFlagNotice)
        return when + "notice - " + displayMessage(event.record.text);
    std::string body =
        event.type == kEventTypeFile ? photoLabel(event) : displayMessage(event.record.text);
    return when + colourName(speaker(event), colour) + ": " + body;
}

}  // namespace app
