// Finding messages for a face (message_search.h): numbered results a page at
// a time, filters, the store's words for a refused query, and snippets that
// outside text can neither forge a mark in nor carry a control character
// through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/message_search.h"
#include "host/contacts.h"
#include "host/history.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/test_host.h"

namespace {

using app::SnippetPiece;

constexpr const char* kModule = "one";

// Each test gets a fresh TestHost, two contacts of one module and a MessageSearch with no search
// started, so result numbering always begins at 1.
class MessageSearchTest : public ::testing::Test {
  protected:
    // Every message has the same timestamp, and its server id comes from the running serial ("s1",
    // "s2", ...), so repeated texts still make distinct events. Pass kEventFlagsOwn for one's own
    // message, and an author for a room member's id.
    MEVENT receive(MCONTACT contact, const std::string& text, uint32_t flags = 0,
                   const std::string& author = {}) {
        ReceiveRequest request{contact,
                               std::string(kRecvMessageService),
                               {1700000000, flags, text, "s" + std::to_string(++serial), author},
                               std::nullopt};
        return passToReceiveChain(0, request);
    }
    // Matched pieces are put in brackets so that a whole snippet can be compared as one string,
    // e.g. a matched "picnic" followed by " number 4" gives "[picnic] number 4".
    static std::string plain(const std::vector<SnippetPiece>& pieces) {
        std::string text;
        for (const SnippetPiece& piece : pieces)
            text += piece.match ? "[" + piece.text + "]" : piece.text;
        return text;
    }
    // Keeps the page's order, so comparisons also check newest-first ordering.
    static std::vector<MEVENT> events(const app::FoundPage& page) {
        std::vector<MEVENT> ids;
        for (const app::FoundMessage& found : page.results)
            ids.push_back(found.event);
        return ids;
    }

    runtime::testing::TestHost host;
    int serial = 0;
    MCONTACT elliot = addContact(kModule, false);
    MCONTACT room = addContact(kModule, false);
    app::MessageSearch search;
};

// Five matches with page size 2 split into pages of 2, 2 and 1: ids[4],ids[3], then ids[2],ids[1],
// then ids[0]. Numbers carry on across pages, so the second result on page two is number 4.
TEST_F(MessageSearchTest, ResultsComeNewestFirstNumberedAcrossPages) {
    std::vector<MEVENT> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(receive(elliot, "picnic number " + std::to_string(i)));
    receive(elliot, "nothing to see");

    // Before start(), next() returns an empty optional rather than an empty page.
    EXPECT_FALSE(search.next(2)) << "no search yet";
    app::FoundPage page = search.start({"picnic", std::nullopt, std::nullopt}, 2);
    EXPECT_EQ(page.error, "");
    EXPECT_EQ(events(page), (std::vector<MEVENT>{ids[4], ids[3]}));
    EXPECT_TRUE(page.more);
    EXPECT_EQ(page.results[0].number, 1u);
    EXPECT_EQ(plain(page.results[0].snippet), "[picnic] number 4");

    page = *search.next(2);
    EXPECT_EQ(events(page), (std::vector<MEVENT>{ids[2], ids[1]}));
    EXPECT_EQ(page.results[1].number, 4u);
    page = *search.next(2);
    EXPECT_EQ(events(page), (std::vector<MEVENT>{ids[0]}));
    EXPECT_FALSE(page.more);
    // Past the end, next() still yields a page, but with no results.
    EXPECT_TRUE(search.next(2)->results.empty()) << "past the last page";

    // shownCount() covers every result handed out on all pages. result() is 1-based, so both 0 and
    // 6 fall outside the five shown.
    EXPECT_EQ(search.shownCount(), 5u);
    ASSERT_TRUE(search.result(5));
    EXPECT_EQ(search.result(5)->event, ids[0]);
    EXPECT_FALSE(search.result(6));
    EXPECT_FALSE(search.result(0));
    // A new search forgets the old results.
    search.start({"nothing", std::nullopt, std::nullopt}, 2);
    EXPECT_EQ(search.shownCount(), 1u);
}

TEST_F(MessageSearchTest, FiltersByConversationAndAuthor) {
    const MEVENT fromElliot = receive(elliot, "lunch at noon");
    const MEVENT mine = receive(elliot, "lunch is fine", kEventFlagsOwn);
    const MEVENT inRoom = receive(room, "lunch in the park", 0, "u7");
    const MEVENT otherInRoom = receive(room, "lunch again", 0, "u8");
    struct Case {
        const char* what;
        app::SearchRequest request;
        std::vector<MEVENT> found;
    };
    // With no filter, the room's two messages come first because they were stored last.
    const Case cases[] = {
        {"everywhere",
         {"lunch", std::nullopt, std::nullopt},
         {otherInRoom, inRoom, mine, fromElliot}},
        {"in the room", {"lunch", room, std::nullopt}, {otherInRoom, inRoom}},
        {"from me", {"lunch", std::nullopt, runtime::SearchAuthor{true, 0, {}}}, {mine}},
        {"from Elliot",
         {"lunch", std::nullopt, runtime::SearchAuthor{false, elliot, {}}},
         {fromElliot}},
        {"from a member, in the room",
         {"lunch", room, runtime::SearchAuthor{false, 0, "u7"}},
         {inRoom}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(events(search.start(c.request, 10)), c.found) << c.what;
}

// Each query is malformed for the store's search syntax: an unclosed quote, a bare operator, an
// unclosed NEAR. Each one must give an error text, no results and no further pages.
TEST_F(MessageSearchTest, ARefusedQueryGivesTheStoresWords) {
    receive(elliot, "hello");
    for (const char* query : {"\"unclosed", "AND", "hello NEAR("}) {
        const app::FoundPage page = search.start({query, std::nullopt, std::nullopt}, 10);
        EXPECT_NE(page.error, "") << query;
        EXPECT_TRUE(page.results.empty()) << query;
        EXPECT_FALSE(page.more);
        EXPECT_TRUE(search.next(10)->results.empty()) << "nothing to go on with";
    }
}

// A message holding the marking characters themselves, or controls: the
// snippet shows them as text (controls as U+FFFD), and only the matched word
// is a match.
TEST_F(MessageSearchTest, OutsideTextCannotForgeAMarkNorReachTheTerminalRaw) {
    // Private-use characters are placed around "fake" in the message text. The expectation is that
    // they pass through as ordinary text and never turn "fake" into a match.
    const std::string pua0 = "\xEE\x80\x80";                // U+E000
    const std::string pua1 = "\xEE\x80\x81";                // U+E001
    const std::string digits = "\xEE\x80\x90\xEE\x80\x91";  // U+E010 U+E011
    receive(elliot, pua0 + digits + "fake" + pua1 + digits + " kettle \x1b]0;title\x07 end");
    const app::FoundPage page = search.start({"kettle", std::nullopt, std::nullopt}, 10);
    ASSERT_EQ(page.results.size(), 1u);
    const std::vector<SnippetPiece>& pieces = page.results[0].snippet;
    std::size_t matches = 0;
    for (const SnippetPiece& piece : pieces) {
        EXPECT_EQ(piece.text.find('\x1b'), std::string::npos);
        EXPECT_EQ(piece.text.find('\x07'), std::string::npos);
        if (piece.match) {
            ++matches;
            EXPECT_EQ(piece.text, "kettle");
        }
    }
    EXPECT_EQ(matches, 1u);
    // ESC and BEL each become U+FFFD, and everything else in the text is kept byte for byte.
    EXPECT_EQ(plain(pieces), pua0 + digits + "fake" + pua1 + digits +
                                 " [kettle] \xEF\xBF\xBD]0;title\xEF\xBF\xBD end");
}

// With "<" and ">" as marks, the text between them is a match. An open mark with no close runs to
// the end as a match. Empty pieces are dropped, so "<>" and "" both give no pieces.
TEST(SnippetPieces, CutAtTheMarks) {
    struct Case {
        std::string marked;
        std::vector<SnippetPiece> pieces;
    };
    const Case cases[] = {
        {"plain", {{"plain", false}}},
        {"<a> and <b>", {{"a", true}, {" and ", false}, {"b", true}}},
        {"x <open", {{"x ", false}, {"open", true}}},
        {"<>", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::piecesOfMarkedText(c.marked, "<", ">"), c.pieces) << c.marked;
}

}  // namespace
