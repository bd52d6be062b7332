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
#include <span>
#include <string>

#include "host/history.h"
#include "host/types.h"

namespace app {

bool isUnread(const StoredEvent& event);
std::size_t unreadCount(MCONTACT contact);
// The column of a listing line: "  3 unread", or nothing for none.
std::string unreadColumn(std::size_t count);
// Marks events that were shown in a conversation view as read.
void markShownAsRead(std::span<const StoredEvent> shown);

}  // namespace app
