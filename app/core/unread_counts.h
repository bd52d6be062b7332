// Unread messages and photos: events from others, in private conversations
// and rooms alike, that no history page has shown yet.
//
// A line printed live while the user types does not make its event read: it
// may scroll by unseen, and showing the conversation is the user's own "I
// have read this". The count is the history's read flag on each event, so it
// holds after a restart.
//
// Thread safety: the functions use the host's thread-safe history and may be
// called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/history.h"
#include "host/types.h"

namespace app {

bool isUnread(const StoredEvent& event);
std::size_t unreadCount(MCONTACT contact);
// The column of a listing line: "  3 unread", or nothing for none.
std::string unreadColumn(std::size_t count);
// Marks events that were shown in a conversation view as read.
void markShownAsRead(std::span<const StoredEvent> shown);

// Where the first unread event is in a conversation's events (oldest
// first); events.size() when none is.
std::size_t firstUnread(std::span<const StoredEvent> events);

// A conversation with unread events, and when the oldest of them came.
struct UnreadConversation {
    MCONTACT contact = 0;
    std::size_t count = 0;
    uint32_t oldest = 0;  // its time, seconds since the epoch
    MEVENT oldestEvent = 0;
    friend bool operator==(const UnreadConversation&, const UnreadConversation&) = default;
};
// Those of the contacts (and rooms) that have unread events, the one whose
// unread event is oldest first.
std::vector<UnreadConversation> unreadConversations(std::span<const MCONTACT> contacts);

}  // namespace app
