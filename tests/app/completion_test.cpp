// Tab completion: what one press of Tab makes of the line typed so far, and
// what it lists when the line cannot grow. A completed word must read back,
// through the command line splitter, as the very name it stands for.
#include "app/commands/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
        {"/q", "/qu", {}},  // /query and /quit
        {"/qui", "/quit ", {}},
        // The names of other chat programs, and their arguments.
        {"/ms", "/msg ", {}},
        {"/msg El", "/msg \"Elliot Reyes\" ", {}},
        {"msg El", "msg \"Elliot Reyes\" ", {}},
        {"/query We", "/query \"Weekend hike\" ", {}},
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

// HOME set to a folder of a few files and folders for as long as it lives.
class HomeFolder {
  public:
    HomeFolder() {
        fs::create_directory(home_.path() / "cats");
        fs::create_directory(home_.path() / "old photos");
        for (const char* file :
             {"cat photo.jpg", "dog.png", ".hidden", "old photos/b\xC3\xA4r.jpg"})
            std::ofstream(home_.path() / file) << "x";
        if (const char* old = std::getenv("HOME"))
            saved_ = old;
        setenv("HOME", home_.path().c_str(), 1);
    }
    ~HomeFolder() {
        if (saved_)
            setenv("HOME", saved_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

  private:
    runtime::testing::TempProfileFolder home_;
    std::optional<std::string> saved_;
};

TEST_F(Completion, FilesCompleteFromTheHomeFolderForPhotoCommands) {
    const HomeFolder home;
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
}

// The rest holds for every command of the messenger's table, so that a
// command added to it is completed and helped like the others.

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

bool lists(const app::TabResult& tab, const std::string& word) {
    return std::find(tab.choices.begin(), tab.choices.end(), word) != tab.choices.end();
}

TEST_F(Completion, EveryCommandCompletesFromItsFirstLetters) {
    for (const app::CommandSpec& command : messengerCommands().commands()) {
        const Words name = app::nameWords(command);
        ASSERT_FALSE(name.empty()) << command.usage;
        // As a command, with the '/' of other chat programs, and as the topic of 'help'.
        for (const std::string lead : {"", "/", "help "}) {
            const std::string earlier =
                lead + joined({name.begin(), name.end() - 1}) + (name.size() > 1 ? " " : "");
            const std::string whole = earlier + name.back() + " ";
            // A list shows a first word as typed, its '/' too.
            const std::string listed = (lead == "/" && name.size() == 1 ? "/" : "") + name.back();
            for (std::size_t typed = 1; typed <= name.back().size(); ++typed) {
                const std::string before = earlier + name.back().substr(0, typed);
                const app::TabResult tab = app::pressTab(before, kSources);
                // Tab heads for the name, or lists it among others that fit.
                EXPECT_TRUE(whole.starts_with(tab.line)) << '[' << before << "] " << tab.line;
                EXPECT_TRUE(tab.choices.empty() || lists(tab, listed)) << '[' << before << ']';
                if (typed == name.back().size()) {
                    EXPECT_TRUE(tab.line == whole || lists(tab, listed)) << '[' << before << ']';
                }
            }
        }
    }
}

TEST_F(Completion, EveryCommandHasItsHelpAndArgumentsInOrder) {
    const app::CommandTable& table = messengerCommands();
    const Words overview = table.overview();
    for (const app::CommandSpec& command : table.commands()) {
        EXPECT_FALSE(command.help.empty()) << command.name;
        EXPECT_TRUE(command.usage.starts_with(command.name)) << command.name;
        const std::optional<Words> described = table.describe(app::nameWords(command));
        ASSERT_TRUE(described) << command.name;
        EXPECT_EQ((*described)[0], "usage: " + command.usage);
        EXPECT_EQ((*described)[1], "  " + command.help);
        EXPECT_TRUE(std::any_of(overview.begin(), overview.end(), [&](const std::string& line) {
            return line.starts_with("  " + command.usage);
        })) << command.name;
        // Optional arguments last, free text the very last: how the table
        // counts the words a command takes.
        for (std::size_t i = 0; i + 1 < command.args.size(); ++i) {
            EXPECT_FALSE(command.args[i].optional && !command.args[i + 1].optional) << command.name;
            EXPECT_NE(command.args[i].kind, app::ArgKind::Text) << command.name;
        }
    }
}

// /msg and /query are other names of send and talk, taking what those take;
// in a conversation in focus their bare words (and "say") begin a message.
TEST_F(Completion, OtherChatProgramsNamesAreAliasesAndNoCommandWordsInFocus) {
    const app::CommandTable& table = messengerCommands();
    for (const auto& [alias, ours] : {std::pair{"msg", "send"}, std::pair{"query", "talk"}}) {
        const app::CommandSpec* spec = table.find({alias});
        ASSERT_NE(spec, nullptr) << alias;
        EXPECT_EQ(spec->aliasOf, ours);
        EXPECT_EQ(spec->args.size(), table.find({ours})->args.size()) << alias;
        EXPECT_EQ(spec->args.front().kind, app::ArgKind::ContactOrRoom) << alias;
        EXPECT_NE(spec->help.find(std::string("the same as ") + ours), std::string::npos);
    }
    const Words inFocus = table.namesInFocus();
    for (const char* word : {"msg", "query", "say"})
        EXPECT_EQ(std::find(inFocus.begin(), inFocus.end(), word), inFocus.end()) << word;
    for (const char* word : {"send", "talk", "history", "quit"})
        EXPECT_NE(std::find(inFocus.begin(), inFocus.end(), word), inFocus.end()) << word;
}

// What Tab makes of a few letters where an argument of each kind stands.
struct KindProbe {
    std::string typed;
    std::string completed;
};

const std::map<app::ArgKind, std::vector<KindProbe>>& kindProbes() {
    using K = app::ArgKind;
    static const std::map<K, std::vector<KindProbe>> probes = {
        // Accounts, not contacts.
        {K::Account, {{"W", "Work "}, {"Br", "Br"}}},
        // Contacts and rooms, not accounts.
        {K::ContactOrRoom, {{"Br", "Bruno "}, {"We", "\"Weekend hike\" "}, {"Wo", "Wo"}}},
        // Rooms alone.
        {K::Room, {{"W", "\"Weekend hike\" "}, {"Br", "Br"}}},
        {K::OnOff, {{"of", "off "}, {"W", "W"}}},
        {K::Path, {{"~/d", "~/dog.png "}, {"W", "W"}}},
        // Typed, not chosen.
        {K::NewAccount, {{"W", "W"}}},
        {K::Photo, {{"#", "#"}, {"W", "W"}}},
        {K::Number, {{"W", "W"}}},
        {K::Text, {{"W", "W"}, {"Br", "Br"}}},
    };
    return probes;
}

// A word that fits an argument of the kind, to type before the next one.
std::string sampleOf(app::ArgKind kind) {
    switch (kind) {
        case app::ArgKind::Account:
            return "Q1";
        case app::ArgKind::NewAccount:
            return "Q9";
        case app::ArgKind::ContactOrRoom:
            return "Bruno";
        case app::ArgKind::Room:
            return "\"Weekend hike\"";
        case app::ArgKind::Photo:
            return "#3";
        case app::ArgKind::Number:
            return "3";
        case app::ArgKind::Path:
            return "~/dog.png";
        case app::ArgKind::OnOff:
            return "on";
        case app::ArgKind::CommandName:
        case app::ArgKind::Text:
            return "hi";
    }
    return "hi";
}

TEST_F(Completion, EachArgumentCompletesFromTheSourceOfItsKind) {
    const HomeFolder home;
    for (const app::CommandSpec& command : messengerCommands().commands()) {
        std::string before = command.name + " ";
        Words nameSoFar;  // the command name typed as arguments so far ("help account")
        for (const app::ArgSpec& arg : command.args) {
            if (arg.kind == app::ArgKind::CommandName) {
                // A command's name, word by word: the first words of every
                // command, then the words after the ones typed.
                const std::vector<KindProbe> probes =
                    nameSoFar.empty()
                        ? std::vector<KindProbe>{{"sendp", "sendphoto "}, {"zz", "zz"}}
                        : std::vector<KindProbe>{{"e", "edit "}, {"zz", "zz"}};
                for (const KindProbe& probe : probes)
                    EXPECT_EQ(app::pressTab(before + probe.typed, kSources).line,
                              before + probe.completed);
                nameSoFar.push_back(nameSoFar.empty() ? "account" : "edit");
                before += nameSoFar.back() + " ";
                continue;
            }
            const auto probes = kindProbes().find(arg.kind);
            ASSERT_NE(probes, kindProbes().end()) << command.name << ": a kind without probes";
            for (const KindProbe& probe : probes->second)
                EXPECT_EQ(app::pressTab(before + probe.typed, kSources).line,
                          before + probe.completed);
            before += sampleOf(arg.kind) + " ";
        }
        // After the last argument nothing more is offered.
        EXPECT_EQ(app::pressTab(before + "W", kSources).line, before + "W");
    }
}

}  // namespace
