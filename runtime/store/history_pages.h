// Reading a conversation a page at a time, for the host program's faces.
//
// A conversation's events are in one order, its index's: by time, then by
// event id (ids grow as events are stored, so two events of the same second
// keep the order they arrived in). A page is a run of consecutive events in
// that order, read by position straight from the index: its cost does not
// grow with the conversation, and nothing reads the whole conversation.
//
// Paging is by position, not by counting from an end, so a page read after
// new messages arrived still follows the one before it: reading backwards
// with readPageBefore() from the oldest event shown, or forwards with
// readPageAfter() from the newest, gives every event exactly once.
//
// Thread safety: every function may be called from any thread. All give an
// empty result when no profile is open (and log a failure of the database).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/history.h"
#include "host/types.h"

namespace runtime {

// Where an event stands in its conversation.
struct HistoryPosition {
    uint32_t timestamp = 0;
    MEVENT id = 0;
    auto operator<=>(const HistoryPosition&) const = default;
};
inline HistoryPosition positionOf(const StoredEvent& event) {
    return {event.record.timestamp, event.id};
}

struct HistoryPage {
    std::vector<StoredEvent> events;  // oldest first
    bool moreBefore = false;          // events come before the first one
    bool moreAfter = false;           // events come after the last one
};

// The newest `count` events of the contact (a private conversation or a
// room's contact).
HistoryPage readNewestPage(MCONTACT contact, std::size_t count);
// The `count` events just before `position` (not including it).
HistoryPage readPageBefore(MCONTACT contact, HistoryPosition position, std::size_t count);
// The `count` events just after `position` (not including it).
HistoryPage readPageAfter(MCONTACT contact, HistoryPosition position, std::size_t count);
// The `count` events from `position` on, the event there included (the
// first unread one, say).
HistoryPage readPageFrom(MCONTACT contact, HistoryPosition position, std::size_t count);
// A page of `count` events holding the event, with about as many events
// before it as after it (more on one side where the other runs out).
// Nothing when the event is not the contact's.
std::optional<HistoryPage> readPageAround(MCONTACT contact, MEVENT event, std::size_t count);

// How many of the contact's events come before `position`, and how many of
// those are unread (from others, not marked read, not notices: as
// countUnreadEvents counts).
struct EarlierCounts {
    std::size_t events = 0;
    std::size_t unread = 0;
};
EarlierCounts countEventsBefore(MCONTACT contact, HistoryPosition position);
// The position of the contact's oldest unread event; nothing when none is.
std::optional<HistoryPosition> firstUnreadPosition(MCONTACT contact);

// The position after every event (so countEventsBefore(contact, kHistoryEnd)
// counts them all).
inline constexpr HistoryPosition kHistoryEnd{UINT32_MAX, UINT32_MAX};

}  // namespace runtime
