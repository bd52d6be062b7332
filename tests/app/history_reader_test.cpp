// Reading a conversation a page at a time (history_reader.h): paging back
// and forth gives every event once while messages arrive, the page from the
// first unread one, the page around an event, and where unread starts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/history_reader.h"
#include "app/core/unread_counts.h"
#include "host/contacts.h"
#include "host/history.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "one";

class HistoryReaderTest : public ::testing::Test {
  protected:
    // A message from Elliot, `text` also its server id; all in one second,
    // so that only the order they were stored in tells them apart.
    MEVENT receive(const std::string& text, MCONTACT contact = 0) {
        ReceiveRequest request{contact ? contact : elliot,
                               std::string(kRecvMessageService),
                               {1700000000, 0, text, text, ""},
                               std::nullopt};
        return passToReceiveChain(0, request);
    }
    void receiveMany(int from, int to) {
        for (int i = from; i <= to; ++i)
            receive("m" + std::to_string(i));
    }
    static std::vector<std::string> texts(const app::ShownPage& page) {
        std::vector<std::string> shown;
        for (const StoredEvent& event : page.events)
            shown.push_back(event.record.text);
        return shown;
    }

    runtime::testing::TestHost host;
    MCONTACT elliot = addContact(kModule, false);
    MCONTACT ana = addContact(kModule, false);
    app::HistoryReader reader;
};

// Backwards from the newest page, with two messages arriving before each
// earlier page: every event before the first page shows once, none twice.
TEST_F(HistoryReaderTest, PagingBackShowsEachEventOnceWhileMessagesArrive) {
    receiveMany(1, 23);
    std::map<std::string, int> seen;
    app::ShownPage page = reader.newest(elliot, 5);
    ASSERT_EQ(texts(page), (std::vector<std::string>{"m19", "m20", "m21", "m22", "m23"}));
    EXPECT_EQ(page.earlier, 18u);
    EXPECT_EQ(page.earlierUnread, 18u);
    EXPECT_EQ(page.later, 0u);
    int arriving = 100;
    while (!page.events.empty()) {
        for (const std::string& text : texts(page))
            ++seen[text];
        receive("m" + std::to_string(arriving++));
        receive("m" + std::to_string(arriving++));
        page = reader.earlier(elliot, 5);
        if (!page.events.empty()) {
            EXPECT_EQ(page.later, 23 - page.earlier - page.events.size() + (arriving - 100))
                << "the later count takes in what arrived";
        }
    }
    ASSERT_EQ(seen.size(), 23u);
    for (const auto& [text, times] : seen) {
        EXPECT_EQ(times, 1) << text;
        EXPECT_LT(std::stoi(text.substr(1)), 100) << "a message that came while paging";
    }
    // Forwards again from the oldest page: the rest, then what arrived.
    std::vector<std::string> forward;
    for (page = reader.later(elliot, 7); !page.events.empty(); page = reader.later(elliot, 7)) {
        for (const std::string& text : texts(page))
            forward.push_back(text);
    }
    EXPECT_EQ(forward.size(), 20u + (arriving - 100));
    EXPECT_EQ(forward.front(), "m4");
    EXPECT_EQ(forward.back(), "m" + std::to_string(arriving - 1));
}

TEST_F(HistoryReaderTest, EachConversationKeepsItsOwnPlace) {
    receiveMany(1, 10);
    for (int i = 1; i <= 3; ++i)
        receive("a" + std::to_string(i), ana);
    reader.newest(elliot, 4);
    reader.newest(ana, 2);
    EXPECT_EQ(texts(reader.earlier(elliot, 4)), (std::vector<std::string>{"m3", "m4", "m5", "m6"}));
    EXPECT_EQ(texts(reader.earlier(ana, 4)), (std::vector<std::string>{"a1"}));
    EXPECT_TRUE(reader.earlier(ana, 4).events.empty()) << "nothing before the oldest";
    // Never shown: "more" starts at the newest.
    app::HistoryReader fresh;
    EXPECT_EQ(texts(fresh.earlier(elliot, 2)), (std::vector<std::string>{"m9", "m10"}));
    EXPECT_TRUE(reader.newest(addContact(kModule, false), 5).events.empty());
}

// Where unread starts on a page: before the first unread event it shows,
// nowhere when all shown are read.
TEST_F(HistoryReaderTest, ThePageSaysWhereUnreadStarts) {
    std::vector<MEVENT> ids;
    for (int i = 1; i <= 8; ++i)
        ids.push_back(receive("m" + std::to_string(i)));
    ASSERT_TRUE(runtime::markEventsRead({ids.begin(), ids.begin() + 5}));  // m1..m5 read

    struct Case {
        const char* what;
        std::size_t count;
        std::optional<std::size_t> firstUnread;
    };
    const Case cases[] = {
        {"three read, then three unread", 6, 3},
        {"only unread ones", 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.newest(elliot, c.count).firstUnread, c.firstUnread) << c.what;
    EXPECT_EQ(reader.earlier(elliot, 4).firstUnread, 3u) << "m3 to m6";
    EXPECT_EQ(reader.earlier(elliot, 2).firstUnread, std::nullopt) << "m1, m2: read";
    const app::ShownPage all = reader.newest(elliot, 8);
    app::markShownAsRead(all.events);
    EXPECT_EQ(reader.newest(elliot, 8).firstUnread, std::nullopt) << "all read now";
}

TEST_F(HistoryReaderTest, APageFromTheFirstUnreadOne) {
    std::vector<MEVENT> ids;
    for (int i = 1; i <= 30; ++i)
        ids.push_back(receive("m" + std::to_string(i)));
    ASSERT_TRUE(runtime::markEventsRead({ids.begin(), ids.begin() + 10}));  // m1..m10

    app::ShownPage page = reader.fromFirstUnread(elliot, 5);
    EXPECT_EQ(texts(page), (std::vector<std::string>{"m11", "m12", "m13", "m14", "m15"}));
    EXPECT_EQ(page.firstUnread, 0u);
    EXPECT_EQ(page.earlier, 10u);
    EXPECT_EQ(page.earlierUnread, 0u);
    EXPECT_EQ(page.later, 15u);
    EXPECT_EQ(texts(reader.earlier(elliot, 2)), (std::vector<std::string>{"m9", "m10"}));

    // Fewer than a page from there on: the page ends with the newest.
    ASSERT_TRUE(runtime::markEventsRead({ids.begin(), ids.begin() + 28}));
    page = reader.fromFirstUnread(elliot, 5);
    EXPECT_EQ(texts(page), (std::vector<std::string>{"m26", "m27", "m28", "m29", "m30"}));
    EXPECT_EQ(page.firstUnread, 3u);
    // None unread: the newest page.
    ASSERT_TRUE(runtime::markEventsRead(ids));
    EXPECT_EQ(texts(reader.fromFirstUnread(elliot, 2)), (std::vector<std::string>{"m29", "m30"}));
}

TEST_F(HistoryReaderTest, APageAroundAnEventAndOnFromThere) {
    std::vector<MEVENT> ids;
    for (int i = 1; i <= 20; ++i)
        ids.push_back(receive("m" + std::to_string(i)));
    std::optional<app::ShownPage> page = reader.around(elliot, ids[9], 5);  // m10
    ASSERT_TRUE(page);
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"m8", "m9", "m10", "m11", "m12"}));
    EXPECT_EQ(page->earlier, 7u);
    EXPECT_EQ(page->later, 8u);
    EXPECT_EQ(texts(reader.earlier(elliot, 3)), (std::vector<std::string>{"m5", "m6", "m7"}));
    EXPECT_EQ(texts(reader.later(elliot, 3)), (std::vector<std::string>{"m8", "m9", "m10"}))
        << "\"newer\" goes on after the last page shown";
    EXPECT_FALSE(reader.around(ana, ids[9], 5)) << "not Ana's";
}

}  // namespace
