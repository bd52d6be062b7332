#include "app/terminal/room_events.h"

#include <string>
#include <variant>

namespace app {

RoomEvents::RoomEvents(Console& console, CoreEvents& events) : console_(console) {
    subscription_ = events.subscribe([this](const CoreEvent& event) {
        if (const auto* changed = std::get_if<RoomChanged>(&event))
            show(*changed);
    });
}

void RoomEvents::show(const RoomChanged& changed) {
    const std::string tag = "[" + changed.module + "] ";
    const std::string number = "#" + std::to_string(changed.room);
    switch (changed.change) {
        case RoomChanged::Change::Renamed:
            console_.print(tag + "chat room " + number + " is now called " + changed.title);
            break;
        case RoomChanged::Change::MemberJoined:
            console_.print(tag + changed.member + " joined the chat room " + changed.title);
            break;
        case RoomChanged::Change::Online:
            console_.print(tag + "chat room " + changed.title + " (" + number + ") is online");
            break;
        case RoomChanged::Change::Offline:
            console_.print(tag + "chat room " + changed.title + " (" + number + ") is offline");
            break;
    }
}

}  // namespace app
