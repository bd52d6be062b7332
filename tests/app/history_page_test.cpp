// Paging through a conversation from the command line: "history <contact>
// [N | more [N] | newer [N] | at <result#> [N]]", its hints and the size of
// a screenful; and what "search" was asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands/search_line.h"
#include "app/core/history_page.h"

namespace {

using Kind = app::HistoryRequest::Kind;
using Words = std::vector<std::string>;

// With a default of 17: when no count is typed, count is 17 and countGiven is false, so a default
// can be told from a typed count; result is set only by "at".
TEST(HistoryPage, ReadsWhichPageAndHowMany) {
    struct Case {
        Words words;
        Kind kind;
        std::size_t count;
        bool countGiven;
        std::size_t result;
    };
    // A large count such as 1000000 is taken as typed.
    const Case cases[] = {
        {{}, Kind::Newest, 17, false, 0},
        {{"5"}, Kind::Newest, 5, true, 0},
        {{"1000000"}, Kind::Newest, 1000000, true, 0},
        {{"more"}, Kind::Earlier, 17, false, 0},
        {{"more", "5"}, Kind::Earlier, 5, true, 0},
        {{"newer"}, Kind::Later, 17, false, 0},
        {{"newer", "3"}, Kind::Later, 3, true, 0},
        {{"at", "4"}, Kind::Around, 17, false, 4},
        {{"at", "4", "9"}, Kind::Around, 9, true, 4},
    };
    for (const Case& c : cases) {
        app::ParsedHistoryRequest parsed = app::parseHistoryRequest(c.words, 17);
        ASSERT_TRUE(parsed.request) << parsed.error;
        EXPECT_EQ(parsed.request->kind, c.kind);
        EXPECT_EQ(parsed.request->count, c.count);
        EXPECT_EQ(parsed.request->countGiven, c.countGiven);
        EXPECT_EQ(parsed.request->result, c.result);
    }
}

// Zero, signs, trailing letters, empty words and too many digits are all refused. The overflow
// case is matched only by its end, since the message quotes the whole word. Extra words give the
// usage line, and "at" needs a positive result number.
TEST(HistoryPage, BadWordsGetAClearError) {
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
        {{"more", "x"}, "\"x\" is not a number of messages"},
        {{"at"}, "a result number follows 'at'"},
        {{"at", "0"}, "\"0\" is not a result number"},
        {{"at", "x"}, "\"x\" is not a result number"},
        {{"5", "5"}, "usage: history <contact> [N | more [N] | newer [N] | at <result#> [N]]"},
        {{"more", "5", "5"}, "usage: history <contact>"},
    };
    for (const Case& c : cases) {
        app::ParsedHistoryRequest parsed = app::parseHistoryRequest(c.words, 20);
        EXPECT_FALSE(parsed.request) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Singular or plural by count; the unread part appears only when it is non-zero; a count is added
// to the command only when one is given. The contact word is used as given, quotes included.
TEST(HistoryPage, TheHintsSayHowManyAndTheCommandForThem) {
    EXPECT_EQ(app::earlierHint(40, 0, "Elliot", std::nullopt),
              "(40 earlier messages: history Elliot more)");
    EXPECT_EQ(app::earlierHint(1, 1, "\"Elliot Reyes\"", 5),
              "(1 earlier message, 1 of them unread: history \"Elliot Reyes\" more 5)");
    EXPECT_EQ(app::laterHint(12, "#7", std::nullopt), "(12 later messages: history #7 newer)");
    EXPECT_EQ(app::laterHint(1, "Ana", 3), "(1 later message: history Ana newer 3)");
}

// No terminal gives 20. A terminal of 40 rows gives 35, which leaves five rows. Smaller terminals
// are held at 5: 9 rows would give 4, and 6 or 0 rows also give 5.
TEST(HistoryPage, AScreenfulOnATerminalTwentyElsewhere) {
    EXPECT_EQ(app::defaultPageSize(std::nullopt), 20u);
    EXPECT_EQ(app::defaultPageSize(40), 35u);  // the hints, the unread line and the prompt
    EXPECT_EQ(app::defaultPageSize(9), 5u);
    EXPECT_EQ(app::defaultPageSize(6), 5u);  // never fewer than a few
    EXPECT_EQ(app::defaultPageSize(0), 5u);
}

// Each filter is taken once from the end, in either order, so "a in b in c" filters only on "c". A
// filter needs query words before it. Quotes stay in the query, and spaces inside are kept while
// the outer ones are trimmed. "more" alone sets more; quoted, or with other words, it is a query.
TEST(SearchLine, ReadsTheWordsAndTheFilters) {
    struct Case {
        const char* line;
        bool more;
        std::string query;
        std::optional<std::string> in;
        std::optional<std::string> from;
        std::string error;
    };
    const Case cases[] = {
        {"search cafe", false, "cafe", {}, {}, ""},
        {"search  \"see you\"  soon*  ", false, "\"see you\"  soon*", {}, {}, ""},
        {"search lunch in Elliot", false, "lunch", "Elliot", {}, ""},
        {"search lunch from me", false, "lunch", {}, "me", ""},
        {"search lunch in \"Sunday hike\" from Ana", false, "lunch", "Sunday hike", "Ana", ""},
        {"search lunch from Ana in Elliot", false, "lunch", "Elliot", "Ana", ""},
        {"search a in b in c", false, "a in b", "c", {}, ""},  // each filter once
        {"search \"in\" Elliot", false, "\"in\" Elliot", {}, {}, ""},
        {"search in Elliot", false, "in Elliot", {}, {}, ""},  // words are needed first
        {"search more", true, "", {}, {}, ""},
        {"search \"more\"", false, "\"more\"", {}, {}, ""},
        {"search more words", false, "more words", {}, {}, ""},
        {"search", false, "", {}, {}, "usage: search <words>"},
        {"search \"open", false, "", {}, {}, "a quote is not closed"},
    };
    for (const Case& c : cases) {
        const app::SearchLine parsed = app::parseSearchLine(c.line);
        EXPECT_EQ(parsed.more, c.more) << c.line;
        EXPECT_EQ(parsed.query, c.query) << c.line;
        EXPECT_EQ(parsed.in, c.in) << c.line;
        EXPECT_EQ(parsed.from, c.from) << c.line;
        // Only the start of each error is compared.
        EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error) << c.line;
    }
}

}  // namespace
