// Reading a conversation a page at a time, as any face shows it: the newest
// page, the page before (or after) what was shown last, the page from the
// first unread message, the page around a message found by a search.
//
// Each page is read by position from the store (history_pages.h), never by
// reading the conversation whole. The reader keeps, per conversation, the
// oldest and the newest position shown, so that paging on from there gives
// every event exactly once even while new messages arrive (a count from the
// newest end would move by one with each of them).
//
// Nothing here prints or marks read: the face does, with what it showed.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "host/history.h"
#include "host/types.h"
#include "runtime/store/history_pages.h"

namespace app {

struct ShownPage {
    std::vector<StoredEvent> events;         // oldest first; empty when nothing was there
    std::size_t earlier = 0;                 // the conversation's events before the first one
    std::size_t earlierUnread = 0;           // of those, unread
    std::size_t later = 0;                   // its events after the last one
    std::optional<std::size_t> firstUnread;  // where the first unread event shown is
};

class HistoryReader {
  public:
    // The newest `count` events.
    ShownPage newest(MCONTACT contact, std::size_t count);
    // The `count` events before the oldest shown of the conversation (the
    // newest when none was shown yet); empty when the oldest was shown.
    ShownPage earlier(MCONTACT contact, std::size_t count);
    // The `count` events after the newest shown (the newest page when none
    // was shown yet); empty when nothing came after it.
    ShownPage later(MCONTACT contact, std::size_t count);
    // `count` events from the oldest unread one on; when fewer than that come
    // from there, the page ends with the newest and begins earlier. The
    // newest page when none is unread.
    ShownPage fromFirstUnread(MCONTACT contact, std::size_t count);
    // A page of `count` events with the event about in its middle; nothing
    // when the event is not the conversation's.
    std::optional<ShownPage> around(MCONTACT contact, MEVENT event, std::size_t count);

  private:
    struct Shown {
        runtime::HistoryPosition oldest;
        runtime::HistoryPosition newest;
    };
    // Counts around the page, and keeps its ends as what was shown last.
    ShownPage remember(MCONTACT contact, runtime::HistoryPage page);
    std::optional<Shown> shown(MCONTACT contact);

    std::mutex mutex_;
    std::map<MCONTACT, Shown> shown_;  // guarded by mutex_
};

}  // namespace app
