/*
 * Turns the chat registry's notices into RoomChanged events. Each notice is examined under mutex_,
 * and at most one change is chosen while online_ and wasOnline_ are updated; the event is
 * published only after the lock is released.
 */
#include "app/core/room_watch.h"

#include <optional>

#include "app/core/display_text.h"
#include "app/core/room_directory.h"

namespace app {

RoomWatch::RoomWatch(CoreEvents& events) : events_(events) {
    subscription_ = runtime::chat::observe([this](const runtime::chat::Notice& n) { onNotice(n); });
}

void RoomWatch::onNotice(const runtime::chat::Notice& notice) {
    using Kind = runtime::chat::Notice::Kind;
    using Change = RoomChanged::Change;
    // Pairing the module with the room id keeps equal ids from two accounts apart.
    const RoomKey key{notice.module, notice.roomId};
    std::optional<RoomChanged> changed;
    auto change = [&](Change what, std::string title, std::string member = {}) {
        changed =
            RoomChanged{notice.module, notice.contact, what, std::move(title), std::move(member)};
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (notice.kind) {
            case Kind::Renamed:
                change(Change::Renamed, displayText(notice.text));
                break;
            case Kind::Event:
                // Joins before the room's first online notice are ignored, because they make up
                // its starting member list.
                if (notice.event.kind == kChatEventJoin && wasOnline_.contains(key)) {
                    change(Change::MemberJoined, roomTitle(notice.contact, notice.module),
                           displayText(notice.event.nick));
                }
                break;
            case Kind::Control:
                // insert().second is false for a repeated online notice, so a duplicate publishes
                // nothing. wasOnline_ is never erased, so joins are still reported after an
                // offline.
                if (notice.command == kChatControlOnline && online_.insert(key).second) {
                    wasOnline_.insert(key);
                    change(Change::Online, roomTitle(notice.contact, notice.module));
                } else if (notice.command == kChatControlOffline && online_.erase(key) != 0) {
                    change(Change::Offline, roomTitle(notice.contact, notice.module));
                }
                break;
            case Kind::Opened:
            case Kind::GroupAdded:
            case Kind::Ready:
                break;
        }
    }
    // Published outside mutex_, so subscribers never run while it is held.
    if (changed)
        events_.publish(*changed);
}

}  // namespace app
