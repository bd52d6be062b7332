// Paging through a conversation: "history <contact> [N [S]]", its hint line
// and the size of a screenful.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/history_page.h"

namespace {

using app::Page;
using app::PageRequest;
using Words = std::vector<std::string>;

TEST(HistoryPage, ReadsCountAndSkip) {
    struct Case {
        Words words;
        std::size_t count;
        std::size_t skip;
    };
    const Case cases[] = {
        {{}, 17, 0},
        {{"5"}, 5, 0},
        {{"5", "0"}, 5, 0},
        {{"5", "10"}, 5, 10},
        {{"1000000"}, 1000000, 0},
    };
    for (const Case& c : cases) {
        app::ParsedPageRequest parsed = app::parsePageRequest(c.words, 17);
        ASSERT_TRUE(parsed.request) << parsed.error;
        EXPECT_EQ(parsed.request->count, c.count);
        EXPECT_EQ(parsed.request->skip, c.skip);
    }
}

TEST(HistoryPage, BadNumbersGetAClearError) {
    struct Case {
        Words words;
        std::string error;
    };
    const Case cases[] = {
        {{"0"}, "\"0\" is not a number of messages"},
        {{"-3"}, "\"-3\" is not a number of messages"},
        {{"ten"}, "\"ten\" is not a number of messages"},
        {{"5x"}, "\"5x\" is not a number of messages"},
        {{"+5"}, "\"+5\" is not a number of messages"},
        {{""}, "\"\" is not a number of messages"},
        {{"99999999999999999999999"}, "is not a number of messages"},
        {{"5", "-1"}, "\"-1\" is not a number of messages to leave out"},
        {{"5", "x"}, "\"x\" is not a number of messages to leave out"},
        {{"5", "5", "5"}, "usage: history <contact> [N [S]]"},
    };
    for (const Case& c : cases) {
        app::ParsedPageRequest parsed = app::parsePageRequest(c.words, 20);
        EXPECT_FALSE(parsed.request) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

TEST(HistoryPage, PagesCountFromTheNewestEnd) {
    struct Case {
        std::size_t total;
        PageRequest request;
        std::size_t begin;
        std::size_t end;
    };
    const Case cases[] = {
        {60, {20, 0}, 40, 60},   // the newest page
        {60, {20, 20}, 20, 40},  // one back
        {60, {20, 50}, 0, 10},   // the oldest, shorter page
        {60, {100, 0}, 0, 60},   // more asked for than there is
        {60, {20, 60}, 0, 0},    // nothing left before the newest 60
        {60, {20, 1000}, 0, 0}, {0, {20, 0}, 0, 0}, {1, {1, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        Page page = app::pageOf(c.total, c.request);
        EXPECT_EQ(page.begin, c.begin)
            << c.total << " " << c.request.count << " " << c.request.skip;
        EXPECT_EQ(page.end, c.end) << c.total << " " << c.request.count << " " << c.request.skip;
    }
}

// Following the hints from the newest page shows every event once, in order.
TEST(HistoryPage, FollowingTheHintsShowsEveryEventOnce) {
    for (std::size_t total = 1; total <= 30; ++total) {
        for (std::size_t count = 1; count <= 7; ++count) {
            std::vector<std::size_t> seen;
            std::optional<PageRequest> next = PageRequest{count, 0};
            while (next) {
                Page page = app::pageOf(total, *next);
                ASSERT_LT(page.begin, page.end);
                for (std::size_t i = page.end; i > page.begin; --i)
                    seen.push_back(i - 1);
                if (page.begin == 0)
                    break;
                std::string hint = app::earlierHint(page.begin, 0, "x", *next);
                std::string tail = "history x " + std::to_string(next->count) + " ";
                std::size_t at = hint.find(tail);
                ASSERT_NE(at, std::string::npos) << hint;
                next = PageRequest{count, std::stoul(hint.substr(at + tail.size()))};
            }
            ASSERT_EQ(seen.size(), total) << total << " by " << count;
            for (std::size_t i = 0; i < total; ++i)
                EXPECT_EQ(seen[i], total - 1 - i);
        }
    }
}

// "next": the page begins at the oldest unread event, or, when fewer than a
// page come from there on, ends with the newest.
TEST(HistoryPage, APageFromAnEventOnIsARequestHistoryTakes) {
    struct Case {
        std::size_t total;
        std::size_t first;
        std::size_t count;
        Page shown;
    };
    const Case cases[] = {
        {100, 10, 20, {10, 30}},   // from the first unread on
        {100, 90, 20, {80, 100}},  // the newest page, which holds it
        {5, 0, 20, {0, 5}},        // all there is
        {30, 30, 20, {10, 30}},    // none unread after all: the newest page
        {1, 0, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        const PageRequest request = app::pageFrom(c.total, c.first, c.count);
        EXPECT_EQ(request.count, c.count);
        const Page page = app::pageOf(c.total, request);
        EXPECT_EQ(page.begin, c.shown.begin) << c.total << " from " << c.first;
        EXPECT_EQ(page.end, c.shown.end) << c.total << " from " << c.first;
    }
}

TEST(HistoryPage, TheHintSaysHowManyCameBeforeAndHowToSeeThem) {
    EXPECT_EQ(app::earlierHint(40, 0, "Elliot", {20, 0}),
              "(40 earlier messages: history Elliot 20 20)");
    EXPECT_EQ(app::earlierHint(1, 1, "\"Elliot Reyes\"", {5, 8}),
              "(1 earlier message, 1 of them unread: history \"Elliot Reyes\" 5 13)");
}

TEST(HistoryPage, AScreenfulOnATerminalTwentyElsewhere) {
    EXPECT_EQ(app::defaultPageSize(std::nullopt), 20u);
    EXPECT_EQ(app::defaultPageSize(40), 36u);
    EXPECT_EQ(app::defaultPageSize(9), 5u);
    EXPECT_EQ(app::defaultPageSize(6), 5u);  // never fewer than a few
    EXPECT_EQ(app::defaultPageSize(0), 5u);
}

}  // namespace
