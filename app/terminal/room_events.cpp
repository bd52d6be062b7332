#include "app/terminal/room_events.h"

#include "app/core/display_text.h"
#include "app/core/room_directory.h"

namespace app {

RoomEvents::RoomEvents(Console& console) : console_(console) {
    subscription_ = runtime::chat::observe([this](const runtime::chat::Notice& n) { onNotice(n); });
}

void RoomEvents::onNotice(const runtime::chat::Notice& notice) {
    using Kind = runtime::chat::Notice::Kind;
    const RoomKey key{notice.module, notice.roomId};
    const std::string tag = "[" + notice.module + "] ";
    const std::string number = "#" + std::to_string(notice.contact);
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (notice.kind) {
            case Kind::Renamed:
                line = "chat room " + number + " is now called " + displayText(notice.text);
                break;
            case Kind::Event:
                if (notice.event.kind == kChatEventJoin && wasOnline_.contains(key)) {
                    line = displayText(notice.event.nick) + " joined the chat room " +
                           roomTitle(notice.contact, notice.module);
                }
                break;
            case Kind::Control:
                if (notice.command == kChatControlOnline && online_.insert(key).second) {
                    wasOnline_.insert(key);
                    line = "chat room " + roomTitle(notice.contact, notice.module) + " (" + number +
                           ") is online";
                } else if (notice.command == kChatControlOffline && online_.erase(key) != 0) {
                    line = "chat room " + roomTitle(notice.contact, notice.module) + " (" + number +
                           ") is offline";
                }
                break;
            case Kind::Opened:
            case Kind::GroupAdded:
            case Kind::Ready:
                break;
        }
    }
    if (!line.empty())
        console_.print(tag + line);
}

}  // namespace app
