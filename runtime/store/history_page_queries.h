// The SQL of reading a conversation by position, in one place so that a test
// can check that each is answered from an index (EXPLAIN QUERY PLAN).
#pragma once

#include <string>
#include <string_view>

#include "runtime/store/event_rows.h"

namespace runtime::store::page_sql {

// ?1 contact, ?2 timestamp, ?3 id, ?4 limit: nearest first.
inline const std::string kBefore = std::string(kSelectEvents) +
                                   "WHERE e.contact = ?1 AND (e.timestamp, e.id) < (?2, ?3) "
                                   "ORDER BY e.timestamp DESC, e.id DESC LIMIT ?4";
inline const std::string kAfter = std::string(kSelectEvents) +
                                  "WHERE e.contact = ?1 AND (e.timestamp, e.id) > (?2, ?3) "
                                  "ORDER BY e.timestamp, e.id LIMIT ?4";
// ?1 contact, ?2 timestamp, ?3 id.
inline constexpr std::string_view kCountBefore =
    "SELECT COUNT(*) FROM events WHERE contact = ?1 AND (timestamp, id) < (?2, ?3)";
// The unread condition spelled as the partial index events_unread's, so that
// the index serves it (14: kEventFlagSent | kEventFlagRead | kEventFlagNotice).
inline constexpr std::string_view kCountUnreadBefore =
    "SELECT COUNT(*) FROM events WHERE contact = ?1 AND (timestamp, id) < (?2, ?3) "
    "AND (flags & 14) = 0";
// ?1 contact.
inline constexpr std::string_view kFirstUnread =
    "SELECT timestamp, id FROM events WHERE contact = ?1 AND (flags & 14) = 0 "
    "ORDER BY timestamp, id LIMIT 1";

}  // namespace runtime::store::page_sql
