// Pages of a conversation by position in the index events_by_contact
// (contact, timestamp, id); counts of unread ones from events_unread.
#include "runtime/store/history_pages.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/store/event_rows.h"
#include "runtime/store/history_page_queries.h"
#include "runtime/store/profile_state.h"

using runtime::store::Database;
using runtime::store::OpenProfile;
using runtime::store::withProfile;

namespace runtime {
namespace {

// At most this many events in one page, however many are asked for.
constexpr std::size_t kMaxPage = 10000;

std::size_t clampCount(std::size_t count) {
    return std::clamp<std::size_t>(count, 1, kMaxPage);
}

enum class Direction { Before, After };

// Up to `limit` events next to `position` in one direction, nearest first.
std::vector<StoredEvent> readRun(Database& db, MCONTACT contact, HistoryPosition position,
                                 Direction direction, std::size_t limit) {
    auto q = db.query(direction == Direction::Before ? store::page_sql::kBefore
                                                     : store::page_sql::kAfter);
    q.bind(1, contact)
        .bind(2, position.timestamp)
        .bind(3, position.id)
        .bind(4, static_cast<int64_t>(limit));
    std::vector<StoredEvent> events;
    while (q.step())
        events.push_back(store::rowToEvent(q));
    return events;
}

// Whether the contact has an event after `position` (Direction::After) or
// before it, `position` itself included when `inclusive`.
bool hasEventBeyond(Database& db, MCONTACT contact, HistoryPosition position, Direction direction,
                    bool inclusive) {
    static constexpr std::string_view kSql[2][2] = {
        {"SELECT 1 FROM events WHERE contact = ?1 AND (timestamp, id) < (?2, ?3) LIMIT 1",
         "SELECT 1 FROM events WHERE contact = ?1 AND (timestamp, id) <= (?2, ?3) LIMIT 1"},
        {"SELECT 1 FROM events WHERE contact = ?1 AND (timestamp, id) > (?2, ?3) LIMIT 1",
         "SELECT 1 FROM events WHERE contact = ?1 AND (timestamp, id) >= (?2, ?3) LIMIT 1"}};
    auto q = db.query(kSql[direction == Direction::After][inclusive]);
    q.bind(1, contact).bind(2, position.timestamp).bind(3, position.id);
    return q.step();
}

// The page of up to `count` events on one side of `position`.
HistoryPage readSide(std::string_view operation, MCONTACT contact, HistoryPosition position,
                     Direction direction, std::size_t count) {
    count = clampCount(count);
    return withProfile(operation, HistoryPage{}, [&](OpenProfile& profile) {
        auto lock = profile.db->lockForReading();
        Database& db = *profile.db;
        // One more than asked tells whether the page ends the conversation.
        auto events = readRun(db, contact, position, direction, count + 1);
        const bool more = events.size() > count;
        if (more)
            events.pop_back();
        HistoryPage page;
        if (direction == Direction::Before) {
            std::reverse(events.begin(), events.end());
            page.moreBefore = more;
            page.moreAfter = events.empty()
                                 ? hasEventBeyond(db, contact, position, Direction::After, true)
                                 : hasEventBeyond(db, contact, positionOf(events.back()),
                                                  Direction::After, false);
        } else {
            page.moreAfter = more;
            page.moreBefore = events.empty()
                                  ? hasEventBeyond(db, contact, position, Direction::Before, true)
                                  : hasEventBeyond(db, contact, positionOf(events.front()),
                                                   Direction::Before, false);
        }
        page.events = std::move(events);
        return page;
    });
}

}  // namespace

HistoryPage readNewestPage(MCONTACT contact, std::size_t count) {
    return readSide("readNewestPage", contact, kHistoryEnd, Direction::Before, count);
}

HistoryPage readPageBefore(MCONTACT contact, HistoryPosition position, std::size_t count) {
    return readSide("readPageBefore", contact, position, Direction::Before, count);
}

HistoryPage readPageAfter(MCONTACT contact, HistoryPosition position, std::size_t count) {
    return readSide("readPageAfter", contact, position, Direction::After, count);
}

HistoryPage readPageFrom(MCONTACT contact, HistoryPosition position, std::size_t count) {
    // The place just before it: ids are unique, so nothing lies between.
    const HistoryPosition before = position.id > 0
                                       ? HistoryPosition{position.timestamp, position.id - 1}
                                       : HistoryPosition{position.timestamp - 1, UINT32_MAX};
    if (position.id == 0 && position.timestamp == 0)
        return readSide("readPageFrom", contact, position, Direction::After, count);
    return readSide("readPageFrom", contact, before, Direction::After, count);
}

std::optional<HistoryPage> readPageAround(MCONTACT contact, MEVENT event, std::size_t count) {
    count = clampCount(count);
    return withProfile(
        "readPageAround", std::optional<HistoryPage>{},
        [&](OpenProfile& profile) -> std::optional<HistoryPage> {
            auto lock = profile.db->lockForReading();
            Database& db = *profile.db;
            HistoryPosition at;
            {
                auto q = db.query("SELECT timestamp FROM events WHERE id = ?1 AND contact = ?2");
                q.bind(1, event).bind(2, contact);
                if (!q.step())
                    return std::nullopt;
                at = {static_cast<uint32_t>(q.integer(0)), event};
            }
            // Enough on each side to fill the page from either one alone,
            // and one more to tell whether the page ends there.
            auto before = readRun(db, contact, at, Direction::Before, count + 1);
            auto after =
                readRun(db, contact, {at.timestamp, at.id - 1}, Direction::After, count + 1);
            // after starts with the event itself (no event lies between
            // id - 1 and id at the same time).
            std::size_t wantBefore = (count - 1) / 2;
            std::size_t wantAfter = count - wantBefore;  // the event included
            if (after.size() < wantAfter) {
                wantBefore = std::min(before.size(), count - after.size());
                wantAfter = after.size();
            } else if (before.size() < wantBefore) {
                wantBefore = before.size();
                wantAfter = std::min(after.size(), count - wantBefore);
            }
            HistoryPage page;
            page.moreBefore = before.size() > wantBefore;
            page.moreAfter = after.size() > wantAfter;
            before.resize(wantBefore);
            std::reverse(before.begin(), before.end());
            page.events = std::move(before);
            page.events.insert(
                page.events.end(), std::make_move_iterator(after.begin()),
                std::make_move_iterator(after.begin() + static_cast<std::ptrdiff_t>(wantAfter)));
            return page;
        });
}

EarlierCounts countEventsBefore(MCONTACT contact, HistoryPosition position) {
    return withProfile("countEventsBefore", EarlierCounts{}, [&](OpenProfile& profile) {
        auto lock = profile.db->lockForReading();
        Database& db = *profile.db;
        EarlierCounts counts;
        {
            auto q = db.query(store::page_sql::kCountBefore);
            q.bind(1, contact).bind(2, position.timestamp).bind(3, position.id);
            if (q.step())
                counts.events = static_cast<std::size_t>(q.integer(0));
        }
        auto q = db.query(store::page_sql::kCountUnreadBefore);
        q.bind(1, contact).bind(2, position.timestamp).bind(3, position.id);
        if (q.step())
            counts.unread = static_cast<std::size_t>(q.integer(0));
        return counts;
    });
}

std::optional<HistoryPosition> firstUnreadPosition(MCONTACT contact) {
    return withProfile("firstUnreadPosition", std::optional<HistoryPosition>{},
                       [&](OpenProfile& profile) -> std::optional<HistoryPosition> {
                           auto lock = profile.db->lockForReading();
                           auto q = profile.db->query(store::page_sql::kFirstUnread);
                           q.bind(1, contact);
                           if (!q.step())
                               return std::nullopt;
                           return HistoryPosition{static_cast<uint32_t>(q.integer(0)),
                                                  static_cast<MEVENT>(q.integer(1))};
                       });
}

}  // namespace runtime
