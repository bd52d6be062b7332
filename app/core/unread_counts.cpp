#include "app/core/unread_counts.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "runtime/store/history_admin.h"
#include "runtime/store/history_pages.h"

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

std::size_t firstUnread(std::span<const StoredEvent> events) {
    return static_cast<std::size_t>(std::find_if(events.begin(), events.end(), isUnread) -
                                    events.begin());
}

std::vector<UnreadConversation> unreadConversations(std::span<const MCONTACT> contacts) {
    std::vector<UnreadConversation> found;
    for (MCONTACT contact : contacts) {
        // The count first: it is cheap, and most conversations have none.
        const std::size_t count = unreadCount(contact);
        if (count == 0)
            continue;
        const std::optional<runtime::HistoryPosition> first = runtime::firstUnreadPosition(contact);
        if (!first)
            continue;  // read meanwhile
        found.push_back({contact, count, first->timestamp, first->id});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.oldest, a.oldestEvent) < std::tie(b.oldest, b.oldestEvent);
    });
    return found;
}

}  // namespace app
