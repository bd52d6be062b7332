#include "app/web/conversation_json.h"

#include "app/web/whole_number.h"

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/core/room_directory.h"
#include "app/core/unread_counts.h"

namespace app::web {
namespace {

// Who wrote an event: "me", the contact, or in a room its author.
std::string authorOf(const StoredEvent& event, bool mine) {
    if (mine)
        return "me";
    if (std::optional<RoomView> room = viewRoom(event.contact))
        return roomAuthor(*room, event.record.userId, false);
    return displayText(viewContact(event.contact).name);
}

std::string_view kindOf(const StoredEvent& event) {
    if (event.record.flags & kEventFlagNotice)
        return "notice";
    return event.type == kEventTypeFile ? "photo" : "message";
}

}  // namespace

JsonNode eventJson(const StoredEvent& event) {
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", event.id);
    putNumber(json, "contact", event.contact);
    put(json, "account", displayText(event.module));
    putNumber(json, "time", event.record.timestamp);
    put(json, "position", positionText(runtime::positionOf(event)));
    put(json, "kind", kindOf(event));
    putBool(json, "mine", mine);
    putBool(json, "unread", isUnread(event));
    put(json, "author", authorOf(event, mine));
    if (event.type == kEventTypeFile && event.file) {
        put(json, "fileName", displayText(event.file->fileName));
        put(json, "text", displayMessage(event.file->description));
    } else {
        put(json, "text", displayMessage(event.record.text));
    }
    return json;
}

JsonNode historyPageJson(MCONTACT contact, const runtime::HistoryPage& page) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "contact", contact);
    JsonNode events = JsonNode::makeArray();
    for (const StoredEvent& event : page.events)
        events.append(eventJson(event));
    put(json, "events", events);
    putBool(json, "moreBefore", page.moreBefore);
    return json;
}

std::string positionText(const runtime::HistoryPosition& position) {
    return std::to_string(position.timestamp) + ":" + std::to_string(position.id);
}

std::optional<runtime::HistoryPosition> parsePosition(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<uint32_t> time = wholeNumber<uint32_t>(text.substr(0, colon));
    std::optional<MEVENT> id = wholeNumber<MEVENT>(text.substr(colon + 1));
    if (!time || !id)
        return std::nullopt;
    return runtime::HistoryPosition{*time, *id};
}

}  // namespace app::web
