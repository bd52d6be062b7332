/*
 * Pages through a conversation's history with runtime store reads, and remembers per contact the
 * positions of the oldest and newest event of the last page returned. Every reader funnels its
 * HistoryPage through remember, which counts the events outside the page, finds the first unread
 * one and stores the page's ends in shown_ under mutex_. earlier and later continue from those
 * stored ends, so they depend on an earlier call for the same contact and fall back to newest
 * without one. The store reads and counts run outside the lock; only the map is guarded.
 */
#include "app/core/history_reader.h"

#include <algorithm>
#include <iterator>

#include "app/core/unread_counts.h"

namespace app {

using runtime::HistoryPage;
using runtime::positionOf;

ShownPage HistoryReader::newest(MCONTACT contact, std::size_t count) {
    return remember(contact, runtime::readNewestPage(contact, count));
}

ShownPage HistoryReader::earlier(MCONTACT contact, std::size_t count) {
    const std::optional<Shown> last = shown(contact);
    if (!last)
        return newest(contact, count);
    // Asks backwards from the stored oldest position rather than by a count from the newest end,
    // so messages arriving in the meantime do not shift this page.
    HistoryPage page = runtime::readPageBefore(contact, last->oldest, count);
    // An empty read returns an empty page without calling remember, so the stored ends stay put
    // and asking again reads from the same place.
    if (page.events.empty())
        return {};
    return remember(contact, std::move(page));
}

ShownPage HistoryReader::later(MCONTACT contact, std::size_t count) {
    const std::optional<Shown> last = shown(contact);
    if (!last)
        return newest(contact, count);
    HistoryPage page = runtime::readPageAfter(contact, last->newest, count);
    if (page.events.empty())
        return {};
    return remember(contact, std::move(page));
}

ShownPage HistoryReader::fromFirstUnread(MCONTACT contact, std::size_t count) {
    const std::optional<runtime::HistoryPosition> first = runtime::firstUnreadPosition(contact);
    if (!first)
        return newest(contact, count);
    HistoryPage page = runtime::readPageFrom(contact, *first, count);
    // Example: count 20, only 5 events from the first unread on, and older ones exist: 15 are read
    // before it and the 5 appended after them, giving 20 oldest first; moreAfter comes from the
    // forward read, because the joined page still ends where that read ended.
    if (page.events.size() < count && page.moreBefore) {
        // Too few from there on: the page ends with the newest.
        HistoryPage before = runtime::readPageBefore(contact, *first, count - page.events.size());
        before.events.insert(before.events.end(), std::make_move_iterator(page.events.begin()),
                             std::make_move_iterator(page.events.end()));
        before.moreAfter = page.moreAfter;
        page = std::move(before);
    }
    return remember(contact, std::move(page));
}

std::optional<ShownPage> HistoryReader::around(MCONTACT contact, MEVENT event, std::size_t count) {
    std::optional<HistoryPage> page = runtime::readPageAround(contact, event, count);
    if (!page)
        return std::nullopt;
    return remember(contact, std::move(*page));
}

ShownPage HistoryReader::remember(MCONTACT contact, HistoryPage page) {
    ShownPage shown;
    if (page.events.empty())
        return shown;
    const runtime::HistoryPosition oldest = positionOf(page.events.front());
    const runtime::HistoryPosition newest = positionOf(page.events.back());
    if (page.moreBefore) {
        // Counts only when the page says more lie before it; otherwise earlier and earlierUnread
        // stay 0.
        const runtime::EarlierCounts counts = runtime::countEventsBefore(contact, oldest);
        shown.earlier = counts.events;
        shown.earlierUnread = counts.unread;
    }
    if (page.moreAfter) {
        // The later count is derived from the total: 100 events, 30 before the page and 20 shown
        // give 50 after it; if the total moved under the count, the result is clamped to 0 instead
        // of wrapping.
        const std::size_t all = runtime::countEventsBefore(contact, runtime::kHistoryEnd).events;
        const std::size_t upToLast = shown.earlier + page.events.size();
        shown.later = all > upToLast ? all - upToLast : 0;
    }
    // firstUnread is an index into the page's events, oldest first, and stays unset when none of
    // them is unread.
    const auto unread = std::find_if(page.events.begin(), page.events.end(), isUnread);
    if (unread != page.events.end())
        shown.firstUnread = static_cast<std::size_t>(unread - page.events.begin());
    shown.events = std::move(page.events);
    // The lock covers only the map write; a page read earlier still returns normally.
    std::lock_guard<std::mutex> lock(mutex_);
    shown_[contact] = {oldest, newest};
    return shown;
}

std::optional<HistoryReader::Shown> HistoryReader::shown(MCONTACT contact) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = shown_.find(contact);
    if (found == shown_.end())
        return std::nullopt;
    return found->second;
}

}  // namespace app
