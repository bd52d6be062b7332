// The progress of a profile upgrade at open: shown for a large step only,
// a line per tenth through a pipe, redrawn in place at a terminal, and a
// last line once the step is done.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/upgrade_progress.h"
#include "host/contacts.h"
#include "host/history.h"
#include "line_collector.h"
#include "runtime/store/profile.h"
#include "runtime/store/profile_upgrade.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using runtime::UpgradeProgress;
using Lines = std::vector<std::string>;

constexpr std::string_view kStep = "indexing messages for search";

Lines shown(const std::vector<UpgradeProgress>& told, uint64_t showFrom) {
    LineCollector out;
    std::istringstream in;
    app::Console console(false, in, out.stream());
    app::UpgradeProgressLines lines(console, showFrom);
    for (const UpgradeProgress& progress : told)
        lines.tell(progress);
    return out.lines();
}

TEST(UpgradeProgress, ALargeStepShowsATenthAtATimeThenDone) {
    std::vector<UpgradeProgress> told;
    for (uint64_t done = 0; done < 1000000; done += 20000)
        told.push_back({kStep, done, 1000000});
    told.push_back({kStep, 1000000, 1000000});
    const std::string prefix = "profile upgrade, indexing messages for search: ";
    Lines expected;
    for (int tenth = 0; tenth < 10; ++tenth) {
        const std::string done = tenth == 0 ? "0" : std::to_string(tenth) + "00,000";
        expected.push_back(prefix + std::to_string(tenth * 10) + " % (" + done + " of 1,000,000)");
    }
    expected.push_back(prefix + "done (1,000,000)");
    EXPECT_EQ(shown(told, app::UpgradeProgressLines::kShowFrom), expected);
}

TEST(UpgradeProgress, ASmallStepShowsNothing) {
    struct Case {
        std::vector<UpgradeProgress> told;
        uint64_t showFrom;
        std::size_t lines;
    };
    const Case cases[] = {
        {{{kStep, 0, 49999}, {kStep, 20000, 49999}, {kStep, 49999, 49999}}, 50000, 0},
        {{{kStep, 0, 50000}, {kStep, 20000, 50000}, {kStep, 50000, 50000}}, 50000, 3},
        {{{kStep, 0, 0}}, 50000, 0},  // nothing to index
        // A second step is judged by its own count.
        {{{kStep, 0, 10},
          {kStep, 10, 10},
          {"another step", 0, 80000},
          {"another step", 80000, 80000}},
         50000,
         2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.told, c.showFrom).size(), c.lines) << c.told.front().total;
}

TEST(UpgradeProgress, GroupsThousands) {
    const std::pair<uint64_t, std::string> cases[] = {{0, "0"},
                                                      {999, "999"},
                                                      {1000, "1,000"},
                                                      {350000, "350,000"},
                                                      {1234567890, "1,234,567,890"}};
    for (const auto& [number, text] : cases)
        EXPECT_EQ(app::groupThousands(number), text);
}

// At a terminal one line is redrawn; only the last one stays.
TEST(UpgradeProgress, AtATerminalTheLineIsRedrawnInPlace) {
    std::ostringstream out;
    std::istringstream in;
    app::Console console(false, in, out, true);
    app::UpgradeProgressLines lines(console, 10);
    for (uint64_t done : {0, 3, 6, 9, 10})
        lines.tell({kStep, done, 10});
    const std::string text = out.str();
    for (const char* percent : {"0 % (0 of 10)", "30 %", "60 %", "90 % (9 of 10)"})
        EXPECT_NE(text.find(percent), std::string::npos) << percent;
    EXPECT_NE(text.find("\r"), std::string::npos);
    EXPECT_TRUE(text.ends_with("indexing messages for search: done (10)\n")) << text;
}

// A profile written before the search index, opened with the progress
// shown: the index is built, and what its building told is on the console.
TEST(UpgradeProgress, OpeningAProfileWithoutTheIndexShowsItsBuilding) {
    // Enough for a step shown from 1,000 on; one told in many slices is in
    // the tests above.
    constexpr int kEvents = 2000;
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    const MCONTACT contact = addContact("up", false);
    for (int i = 0; i < kEvents; ++i) {
        ReceiveRequest request{
            contact,
            std::string(kRecvMessageService),
            {1700000000, 0, "words " + std::to_string(i), "s" + std::to_string(i), {}},
            std::nullopt};
        ASSERT_NE(passToReceiveChain(0, request), 0u);
    }
    runtime::closeProfile();
    {
        // Back to the schema before the index, as an older build left it.
        sqlite3* raw = nullptr;
        const std::string file = (folder.path() / "profile.db").string();
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "DROP TRIGGER event_search_message_removed; "
                               "DROP TRIGGER event_search_message_changed; "
                               "DROP TRIGGER event_search_file_removed; "
                               "DROP TRIGGER event_search_file_changed; "
                               "DROP TABLE event_search; DROP VIEW event_texts; "
                               "DROP INDEX events_unread; DROP TABLE search_state; "
                               "PRAGMA user_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    LineCollector out;
    std::istringstream in;
    app::Console console(false, in, out.stream());
    {
        app::ShowUpgradeProgress progress(console, 1000);
        runtime::openProfile(folder.path());
    }
    runtime::closeProfile();
    const std::string prefix = "profile upgrade, indexing messages for search: ";
    EXPECT_EQ(out.lines(), (Lines{prefix + "0 % (0 of 2,000)", prefix + "done (2,000)"}));

    // Opened again nothing is left to do, and nothing is shown.
    LineCollector again;
    app::Console quiet(false, in, again.stream());
    {
        app::ShowUpgradeProgress progress(quiet, 1);
        runtime::openProfile(folder.path());
    }
    runtime::closeProfile();
    EXPECT_TRUE(again.lines().empty());
}

}  // namespace
