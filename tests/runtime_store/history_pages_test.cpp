// Reading a conversation a page at a time, by position in its index: every
// event once in either direction, also while messages arrive, and each read
// answered from an index rather than the whole conversation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/history_page_queries.h"
#include "runtime/store/history_pages.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using runtime::HistoryPage;
using runtime::HistoryPosition;

MEVENT receive(MCONTACT contact, uint32_t time, uint32_t flags = 0, std::string text = "hi") {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = time;
    request.event.flags = flags;
    request.event.text = std::move(text);
    return passToReceiveChain(0, request);
}

std::vector<MEVENT> idsOf(const HistoryPage& page) {
    std::vector<MEVENT> ids;
    for (const StoredEvent& event : page.events)
        ids.push_back(event.id);
    return ids;
}

// The conversation in index order, read whole (the reference).
std::vector<MEVENT> allInOrder(MCONTACT contact) {
    std::vector<MEVENT> ids;
    for (const StoredEvent& event : runtime::listContactEvents(contact))
        ids.push_back(event.id);
    return ids;
}

class HistoryPages : public ::testing::Test {
  protected:
    // 23 events whose times repeat and arrive out of order, so that time
    // alone does not order them and id order is not time order; another
    // contact's events sit in between.
    void SetUp() override {
        const uint32_t times[] = {500, 100, 100, 300, 200, 200, 200, 900, 50, 300, 300, 700,
                                  100, 800, 800, 800, 60,  400, 400, 999, 10, 500, 500};
        for (uint32_t time : times) {
            ASSERT_NE(receive(ann, time), 0u);
            ASSERT_NE(receive(bob, time), 0u);
        }
    }

    runtime::testing::InMemoryProfile profile;
    MCONTACT ann = addContact("A", false);
    MCONTACT bob = addContact("A", false);
};

TEST_F(HistoryPages, BackwardsAndForwardsGiveEveryEventOnceInIndexOrder) {
    const std::vector<MEVENT> expected = allInOrder(ann);
    ASSERT_EQ(expected.size(), 23u);
    for (std::size_t size : {1u, 2u, 3u, 7u, 22u, 23u, 24u, 100u}) {
        SCOPED_TRACE("page size " + std::to_string(size));
        std::vector<MEVENT> backwards;
        HistoryPage page = runtime::readNewestPage(ann, size);
        EXPECT_FALSE(page.moreAfter);
        int pages = 0;
        for (;;) {
            ++pages;
            ASSERT_LE(page.events.size(), size);
            std::vector<MEVENT> ids = idsOf(page);
            backwards.insert(backwards.begin(), ids.begin(), ids.end());
            if (!page.moreBefore)
                break;
            ASSERT_FALSE(page.events.empty());
            page = runtime::readPageBefore(ann, runtime::positionOf(page.events.front()), size);
            EXPECT_TRUE(page.moreAfter);
        }
        EXPECT_EQ(backwards, expected);
        EXPECT_EQ(pages, static_cast<int>((expected.size() + size - 1) / size));

        std::vector<MEVENT> forwards;
        page = runtime::readPageAfter(ann, HistoryPosition{0, 0}, size);
        EXPECT_FALSE(page.moreBefore);
        for (;;) {
            std::vector<MEVENT> ids = idsOf(page);
            forwards.insert(forwards.end(), ids.begin(), ids.end());
            if (!page.moreAfter)
                break;
            page = runtime::readPageAfter(ann, runtime::positionOf(page.events.back()), size);
            EXPECT_TRUE(page.moreBefore);
        }
        EXPECT_EQ(forwards, expected);
    }
}

// Pages follow each other by position: messages arriving between two reads
// (newer ones, and one of an old time that lands among pages already read)
// neither repeat an event nor leave out one that was there at the start.
TEST_F(HistoryPages, MessagesArrivingBetweenReadsRepeatNothingAndSkipNothing) {
    const std::vector<MEVENT> before = allInOrder(ann);
    std::vector<MEVENT> seen;
    HistoryPage page = runtime::readNewestPage(ann, 4);
    uint32_t next = 2000;
    std::set<MEVENT> arrived;
    for (;;) {
        for (MEVENT id : idsOf(page))
            seen.push_back(id);
        // Two newer messages and one dated back into what was read already.
        arrived.insert(receive(ann, next++));
        arrived.insert(receive(ann, next++));
        arrived.insert(receive(ann, 950));
        if (!page.moreBefore)
            break;
        page = runtime::readPageBefore(ann, runtime::positionOf(page.events.front()), 4);
    }
    std::vector<MEVENT> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an event twice";
    for (MEVENT id : before)
        EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 1) << "event " << id;

    // Forwards from the newest page read before the arrivals: each arrival
    // after it once, in order, then the end.
    std::vector<MEVENT> forwards;
    page = runtime::readPageAfter(ann, {999, before.back()}, 2);
    for (;;) {
        for (MEVENT id : idsOf(page))
            forwards.push_back(id);
        if (!page.moreAfter)
            break;
        receive(ann, next++);
        page = runtime::readPageAfter(ann, runtime::positionOf(page.events.back()), 2);
    }
    const std::vector<MEVENT> all = allInOrder(ann);
    const auto from = std::find(all.begin(), all.end(), before.back()) + 1;
    EXPECT_EQ(forwards, std::vector<MEVENT>(from, all.end()));
}

TEST_F(HistoryPages, APageAroundAnEventHoldsItNearItsMiddle) {
    const std::vector<MEVENT> all = allInOrder(ann);
    struct Case {
        std::size_t at;     // index of the event in the conversation
        std::size_t count;  // page size
        std::size_t first;  // index of the page's first event
        std::size_t size;   // events on the page
    };
    const Case cases[] = {
        {11, 5, 9, 5},  {11, 4, 10, 4}, {0, 5, 0, 5},   {1, 5, 0, 5},
        {22, 5, 18, 5}, {21, 5, 18, 5}, {11, 1, 11, 1}, {11, 100, 0, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("event #" + std::to_string(c.at) + ", page " + std::to_string(c.count));
        auto page = runtime::readPageAround(ann, all[c.at], c.count);
        ASSERT_TRUE(page);
        EXPECT_EQ(idsOf(*page),
                  std::vector<MEVENT>(all.begin() + c.first, all.begin() + c.first + c.size));
        EXPECT_EQ(page->moreBefore, c.first > 0);
        EXPECT_EQ(page->moreAfter, c.first + c.size < all.size());
    }
    EXPECT_FALSE(runtime::readPageAround(bob, all[3], 5)) << "another contact's event";
    EXPECT_FALSE(runtime::readPageAround(ann, 999999, 5));
}

TEST_F(HistoryPages, CountsBeforeAPositionAndTheFirstUnread) {
    const MCONTACT cat = addContact("A", false);
    const MEVENT readOne = receive(cat, 10);
    receive(cat, 20, kEventFlagsOwn);
    receive(cat, 30, kEventFlagNotice);
    const MEVENT firstUnread = receive(cat, 40);
    receive(cat, 50, kEventFlagSent);
    const MEVENT lastUnread = receive(cat, 60);
    ASSERT_TRUE(runtime::markEventsRead({readOne}));
    EXPECT_EQ(runtime::firstUnreadPosition(cat), (HistoryPosition{40, firstUnread}));
    // The page from the first unread one on, as "next" shows it.
    const HistoryPage fromUnread = runtime::readPageFrom(cat, {40, firstUnread}, 2);
    ASSERT_EQ(fromUnread.events.size(), 2u);
    EXPECT_EQ(fromUnread.events.front().id, firstUnread);
    EXPECT_TRUE(fromUnread.moreBefore);
    EXPECT_TRUE(fromUnread.moreAfter);
    struct Case {
        HistoryPosition at;
        std::size_t events, unread;
    };
    const Case cases[] = {
        {{10, readOne}, 0, 0},
        {{40, firstUnread}, 3, 0},
        {{60, lastUnread}, 5, 1},
        {runtime::kHistoryEnd, 6, 2},
    };
    for (const Case& c : cases) {
        auto counts = runtime::countEventsBefore(cat, c.at);
        EXPECT_EQ(counts.events, c.events) << c.at.timestamp;
        EXPECT_EQ(counts.unread, c.unread) << c.at.timestamp;
    }
    EXPECT_EQ(runtime::countEventsBefore(cat, runtime::kHistoryEnd).unread,
              runtime::countUnreadEvents(cat));
    ASSERT_TRUE(runtime::markEventsRead({firstUnread, lastUnread}));
    EXPECT_FALSE(runtime::firstUnreadPosition(cat));
}

// Each read of a page or a count searches the index by the contact and the
// position; none reads the conversation (or the table) from one end.
TEST(HistoryPageQueries, AreAnsweredFromAnIndex) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    runtime::closeProfile();
    sqlite3* raw = nullptr;
    const std::string file = (folder.path() / "profile.db").string();
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    namespace sql = runtime::store::page_sql;
    const std::map<std::string, std::string> expected = {
        {sql::kBefore, "SEARCH e USING INDEX events_by_contact (contact=? AND timestamp<?)"},
        {sql::kAfter, "SEARCH e USING INDEX events_by_contact (contact=? AND timestamp>?)"},
        {std::string(sql::kCountBefore),
         "USING COVERING INDEX events_by_contact (contact=? AND timestamp<?)"},
        {std::string(sql::kCountUnreadBefore),
         "USING INDEX events_unread (contact=? AND timestamp<?)"},
        {std::string(sql::kFirstUnread), "USING INDEX events_unread (contact=?)"},
    };
    for (const auto& [query, use] : expected) {
        SCOPED_TRACE(query);
        sqlite3_stmt* raw_statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), ("EXPLAIN QUERY PLAN " + query).c_str(), -1,
                                     &raw_statement, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db.get());
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement,
                                                                             &sqlite3_finalize);
        std::string plan;
        while (sqlite3_step(statement.get()) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 3)) +
                    std::string("\n");
        EXPECT_NE(plan.find(use), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "sorts: " << plan;
        EXPECT_EQ(plan.find("SCAN e\n"), std::string::npos) << plan;
    }
}

}  // namespace
