#include "app/unread_counts.h"

#include <vector>

#include "runtime/store/history_admin.h"

namespace app {

bool isUnread(const StoredEvent& event) {
    return (event.record.flags & (kEventFlagSent | kEventFlagRead | kEventFlagNotice)) == 0;
}

std::size_t unreadCount(MCONTACT contact) {
    return runtime::countUnreadEvents(contact);
}

std::string unreadColumn(std::size_t count) {
    return count == 0 ? std::string() : "  " + std::to_string(count) + " unread";
}

void markShownAsRead(std::span<const StoredEvent> shown) {
    std::vector<MEVENT> unread;
    for (const StoredEvent& event : shown) {
        if (isUnread(event))
            unread.push_back(event.id);
    }
    runtime::markEventsRead(unread);
}

}  // namespace app
