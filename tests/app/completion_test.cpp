// Tab completion: what one press of Tab makes of the line typed so far, and
// what it lists when the line cannot grow. A completed word must read back,
// through the command line splitter, as the very name it stands for.
#include "app/commands/completion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

constexpr const char* kCafe = "Caf\xC3\xA9 \"late\" \\ crew \xE2\x98\x95";  // Café "late" \ crew ☕

// The messenger's own commands: what the program completes from.
const app::CommandTable& messengerCommands() {
    static const app::CommandTable table = app::Messenger::commandList();
    return table;
}

const app::CompletionSources kSources{
    {"Q1", "Work"},
    {"Elliot Reyes", "Ana Lima", "Ana Lima", "Bruno", "Book \"club\"", kCafe,
     "\xC3\x89mile",  // Émile
     "Weekend hike",
     "\xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // 山田 👍🏽
    {kCafe, "Weekend hike"},
    &messengerCommands(),
};

// Letter case of accented letters needs a locale that knows them, as the
// program sets one at start.
class Completion : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        saved = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    static void TearDownTestSuite() { std::setlocale(LC_CTYPE, saved.c_str()); }
    static inline std::string saved;
};

struct TabCase {
    std::string before;
    std::string after;  // the line after one Tab
    Words choices;      // what is listed
};

void expectTabs(const std::vector<TabCase>& cases) {
    for (const TabCase& c : cases) {
        const app::TabResult tab = app::pressTab(c.before, kSources);
        EXPECT_EQ(tab.line, c.after) << '[' << c.before << ']';
        EXPECT_EQ(tab.choices, c.choices) << '[' << c.before << ']';
        // Whatever Tab makes of the line loses nothing of what was typed.
        EXPECT_GE(tab.line.size(), c.before.size()) << '[' << c.before << ']';
    }
}

const std::string kCafeTyped = app::quoteWord(kCafe) + " ";

TEST_F(Completion, NamesAndCommandsCompleteQuotedAndWhole) {
    expectTabs({
        // Non-ASCII, quotes and backslashes: quoted so that they read back.
        {"send Ca", "send " + kCafeTyped, {}},
        {"send ca", "send " + kCafeTyped, {}},
        {"send \"Caf\xC3\xA9 \\\"l", "send " + kCafeTyped, {}},
        {"send \xC3\xA9m", "send \xC3\x89mile ", {}},  // é types É
        {"send \xE5\xB1\xB1",
         "send \"\xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\" ",
         {}},
        {"send \"Book \\\"c", "send \"Book \\\"club\\\"\" ", {}},
        {"history \"Elliot R", "history \"Elliot Reyes\" ", {}},
        {"send An", "send \"Ana Lima\" ", {}},  // one name, though stored twice
        // Several fit and share nothing more than what was typed: a list of
        // the names as they are shown, without quotes.
        {"send B", "send B", {"Book \"club\"", "Bruno"}},
        // Commands first; a common start is taken, then the list.
        {"acc", "account", {}},
        {"account", "account", {"account", "accounts"}},
        {"  of", "  offline ", {}},
        {"/q", "/quit ", {}},
        {"help sendp", "help sendphoto ", {}},
        // Each argument offers what it takes.
        {"account e", "account edit ", {}},
        {"account edit ", "account edit ", {"Q1", "Work"}},
        {"online w", "online Work ", {}},
        {"members ", "members ", {kCafe, "Weekend hike"}},
        {"members W", "members \"Weekend hike\" ", {}},
        {"members Ana", "members Ana", {}},  // people are not rooms
        {"network c", "network c", {"ca-bundle", "connect-to"}},
        // Nothing to offer: the line stays as it is.
        {"send Bruno hel", "send Bruno hel", {}},
        {"send Elliot caf\xC3\xA9 \xE2\x98\x95", "send Elliot caf\xC3\xA9 \xE2\x98\x95", {}},
        {"download #", "download #", {}},
        {"dance ", "dance ", {}},
        {"send Zed", "send Zed", {}},
    });
}

TEST_F(Completion, FilesCompleteFromTheHomeFolderForPhotoCommands) {
    runtime::testing::TempProfileFolder home;
    fs::create_directory(home.path() / "cats");
    fs::create_directory(home.path() / "old photos");
    for (const char* file : {"cat photo.jpg", "dog.png", ".hidden", "old photos/b\xC3\xA4r.jpg"})
        std::ofstream(home.path() / file) << "x";
    const char* oldHome = std::getenv("HOME");
    const std::optional<std::string> savedHome =
        oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    setenv("HOME", home.path().c_str(), 1);

    expectTabs({
        {"sendphoto Elliot ~/d", "sendphoto Elliot ~/dog.png ", {}},
        {"sendphoto Elliot ~/ca", "sendphoto Elliot ~/cat", {}},
        {"sendphoto Elliot ~/cat", "sendphoto Elliot ~/cat", {"cat photo.jpg", "cats/"}},
        {"sendphoto Elliot \"~/cat p", "sendphoto Elliot \"~/cat photo.jpg\" ", {}},
        {"sendphoto Elliot ~/Ca", "sendphoto Elliot ~/Ca", {}},  // file names keep their case
        // A folder is completed without a blank, its quote left open, so
        // that its files come next.
        {"download #3 ~/cats", "download #3 ~/cats/", {}},
        {"download #3 ~/o", "download #3 \"~/old photos/", {}},
        {"download #3 \"~/old photos/", "download #3 \"~/old photos/b\xC3\xA4r.jpg\" ", {}},
        {"download #3 ~/", "download #3 ~/", {"cat photo.jpg", "cats/", "dog.png", "old photos/"}},
        {"download #3 ~/.h", "download #3 ~/.hidden ", {}},
        // Only where a file is taken.
        {"send ~/", "send ~/", {}},
        {"download ~/", "download ~/", {}},
        {"sendphoto Elliot ~/dog.png ", "sendphoto Elliot ~/dog.png ", {}},
    });

    if (savedHome)
        setenv("HOME", savedHome->c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
