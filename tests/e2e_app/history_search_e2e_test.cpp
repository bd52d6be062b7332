// Reading and searching a conversation through veltrana, typed through a
// pipe, against quorvel-sim running in this process: paging back shows each
// message once while new ones arrive, a line marks where unread starts,
// search lists numbered results with the matches in brackets, filters by
// conversation and author, goes on a page at a time, gives the reason of a
// query it cannot read, keeps the marking characters of a message from
// forging a match, and "history <c> at <n>" opens a result's page. Waits are
// for expected lines; the bounds only guard against a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/server.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogin = "dana@quorvel.example";
constexpr const char* kPassword = "dana-password";
// U+E000 and U+E001: the characters the store is asked to mark matches with.
const std::string kMarkStart = "\xEE\x80\x80";
const std::string kMarkEnd = "\xEE\x80\x81";

bool isUnreadMarker(const std::string& line) {
    return line == "──── unread ────" || line == "---- unread ----";
}

bool holds(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string pageText(int number) {
    return std::string("page m") + (number < 10 ? "0" : "") + std::to_string(number);
}

class HistorySearchE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        dana = sim->state().addUser({"", {kLogin}, kPassword, "Dana", "Demo", "web"});
        pia = sim->state().addUser({"", {"pia"}, "pw", "Pia", "Photo", "web"});
        quinn = sim->state().addUser({"", {"quinn"}, "pw", "Quinn", "Query", "web"});
        sim->state().addFriendship(dana, pia);
        for (int i = 1; i <= 25; ++i)
            post(pia, pageText(i));
        // The marking characters around a word, and an escape sequence.
        post(pia, kMarkStart + "fake" + kMarkEnd + " kettle \x1b[31mred");
        const std::string club = sim->state().createGroupChat(pia, "Book club", {dana, quinn});
        post(quinn, "book chapter three", club);
        post(pia, "book night", club);
    }

    void post(const std::string& author, const std::string& text, const std::string& chat = {}) {
        quorvel_sim::PostSpec spec;
        spec.author = author;
        spec.chatId = chat;
        spec.peer = chat.empty() ? dana : "";
        spec.text = text;
        sim->state().post(spec);
    }

    std::unique_ptr<DrivenProcess> startOnline() {
        auto app = std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string()});
        command(*app, "network ca-bundle " + sim->caFile(), "ca-bundle: /");
        command(*app, "network connect-to " + app::simConnectTo(sim->port()), "connect-to: ");
        command(*app, "account add Q1 Dana", "[Q1] account added");
        command(*app, "account edit Q1", "Login (e-mail, phone or user name):");
        app->send(kLogin);
        app->send(kPassword);
        command(*app, "y", "settings saved");
        command(*app, "account options Q1", "--- options: ");
        app->send("");
        app->send("");
        app->send("5");  // seconds between polls: new messages come soon
        command(*app, "y", "settings saved");
        command(*app, "online Q1", "[Q1] status: online");
        expectLine(*app, "Pia Photo: ", 0, "online");
        expectLine(*app, "kettle", 0, "online");
        expectLine(*app, "book night", 0, "online");
        return app;
    }

    // The lines a command printed, up to the one holding `last`.
    static std::vector<std::string> linesOf(DrivenProcess& app, const std::string& line,
                                            const std::string& last) {
        const std::size_t from = app.lineCount();
        app.send(line);
        const std::size_t to = expectLine(app, last, from, line);
        const std::vector<std::string> lines = app.lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(to + 1, lines.size()))};
    }

    runtime::testing::TempProfileFolder temp;
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<quorvel_sim::Server> sim = quorvel_sim::Server::start({});
    std::string dana;
    std::string pia;
    std::string quinn;
};

TEST_F(HistorySearchE2E, PagesBackOnceEachAndMarksWhereUnreadStarts) {
    auto app = startOnline();
    std::map<std::string, int> shown;
    auto count = [&shown](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const auto at = line.find("page m");
            if (at != std::string::npos)
                ++shown[line.substr(at)];
        }
    };

    // The newest ten (the kettle message is the newest); all unread.
    std::vector<std::string> page = linesOf(*app, "history Pia 10", "kettle");
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ(page[0], "(16 earlier messages, 16 of them unread: history Pia more 10)");
    EXPECT_TRUE(isUnreadMarker(page[1])) << page[1];
    EXPECT_NE(page[2].find(pageText(17)), std::string::npos) << page[2];
    count(page);

    // Two messages arrive before the next page: it still goes on where the
    // last one began.
    post(pia, pageText(26));
    post(pia, pageText(27));
    expectLine(*app, "Pia Photo: " + pageText(27), 0, "two new messages");
    page = linesOf(*app, "history Pia more 10", "history Pia newer 10)");
    EXPECT_EQ(page[0], "(6 earlier messages, 6 of them unread: history Pia more 10)");
    EXPECT_TRUE(holds(page, pageText(16)));
    count(page);
    page = linesOf(*app, "history Pia more 10", "history Pia newer 10)");
    EXPECT_NE(page[1].find(pageText(1)), std::string::npos) << "no hint before the oldest";
    count(page);
    command(*app, "history Pia more", "no messages with Pia Photo before those shown");
    ASSERT_EQ(shown.size(), 25u);
    for (const auto& [text, times] : shown)
        EXPECT_EQ(times, 1) << text;

    // Read up to the kettle message: the marker stands before the new two.
    page = linesOf(*app, "history Pia 4", pageText(27));
    ASSERT_EQ(page.size(), 6u) << "hint, two read, marker, two unread";
    EXPECT_NE(page[2].find("kettle"), std::string::npos) << page[2];
    EXPECT_TRUE(isUnreadMarker(page[3])) << page[3];
    EXPECT_NE(page[4].find(pageText(26)), std::string::npos) << page[4];
    // All read now: no marker.
    page = linesOf(*app, "history Pia 4", pageText(27));
    for (const std::string& line : page)
        EXPECT_FALSE(isUnreadMarker(line)) << line;

    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

TEST_F(HistorySearchE2E, SearchListsMarkedResultsAPageAtATime) {
    auto app = startOnline();
    post(pia, pageText(26));
    post(pia, pageText(27));
    expectLine(*app, "Pia Photo: " + pageText(27), 0, "two new messages");

    // Through a pipe: twenty a page, the match in brackets.
    std::vector<std::string> page = linesOf(*app, "search page", "(more: search more;");
    ASSERT_EQ(page.size(), 21u);
    EXPECT_TRUE(page[0].starts_with("1. [")) << page[0];
    EXPECT_TRUE(page[0].ends_with("] Pia Photo / Pia Photo: [page] m27")) << page[0];
    EXPECT_TRUE(page[19].starts_with("20. [")) << page[19];
    page = linesOf(*app, "search more", "(a result in its conversation: history <contact> at");
    ASSERT_EQ(page.size(), 8u);
    EXPECT_TRUE(page[6].starts_with("27. [")) << page[6];
    EXPECT_TRUE(page[6].ends_with("[page] m01")) << page[6];
    command(*app, "search more", "no more results");

    // The page around result 3 (m25), and on back from there.
    page = linesOf(*app, "history Pia at 3 5", "history Pia newer 5)");
    EXPECT_NE(page[0].find("earlier messages"), std::string::npos) << page[0];
    EXPECT_TRUE(holds(page, pageText(23)) && holds(page, pageText(25)) && holds(page, "kettle"));
    page = linesOf(*app, "history Pia more 5", "history Pia newer 5)");
    EXPECT_TRUE(holds(page, pageText(18)));
    EXPECT_FALSE(holds(page, pageText(23))) << "shown already";
    command(*app, "history Pia at 99",
            "error: no search result 99: the last search showed 1 to 27");
    command(*app, "history \"Book club\" at 1",
            "error: search result 1 is in the conversation with Pia Photo: history \"Pia "
            "Photo\" at 1");

    // Filters: in a conversation, from a room's member, from me.
    page = linesOf(*app, "search book in \"Book club\" from Quinn", "(a result in");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_NE(page[0].find("] Book club / Quinn"), std::string::npos) << page[0];
    EXPECT_TRUE(page[0].ends_with(": [book] chapter three")) << page[0];
    page = linesOf(*app, "search book in \"Book club\"", "(a result in");
    EXPECT_EQ(page.size(), 3u);
    command(*app, "search page from me", "no messages match page");
    page = linesOf(*app, "search m2* from Pia", "(a result in");
    EXPECT_EQ(page.size(), 9u) << "m20 to m27";
    command(*app, "search page from Nobody", "error: no contact \"Nobody\"");

    // What the search cannot read, in its words.
    command(*app, "search AND", "error: search: ");
    command(*app, "search page NEAR(", "error: search: ");
    command(*app, "history Pia at 1", "error: no search result 1: no search has shown any");
    command(*app, "search", "error: missing <words>; usage: search <words>");

    // The marking characters in a message are text, not a match; no escape
    // sequence reaches the output (checked at the end).
    page = linesOf(*app, "search kettle", "(a result in");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_NE(page[0].find(kMarkStart + "fake" + kMarkEnd + " [kettle] "), std::string::npos)
        << testing::PrintToString(page[0]);

    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
    for (const std::string& line : app->lines())
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

}  // namespace
