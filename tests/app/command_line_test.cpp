/*
 * Covers the command-line layer: splitWords turns a typed line into words, honouring quotes and
 * backslash escapes, and restAfterWords and freeTextAfter return the raw tail after a given number
 * of words. quoteWord must produce text that splitWords reads back as the same word. CommandTable
 * matches the split words to a command, including two-word subcommands. It checks them against
 * each argument kind, and either runs the handler or returns a refusal that ends with the usage.
 * The same table builds the help overview, per-command descriptions and the list of top-level
 * names.
 */
#include <gtest/gtest.h>

#include "app/commands/command_line.h"

namespace {

using app::restAfterWords;
using app::splitWords;
using Words = std::vector<std::string>;

// Quotes only group, so a"b c"d joins into ab cd; \" inside quotes is a literal quote, and ""
// gives one empty word rather than none.
TEST(SplitWords, QuotesGroupAndEscape) {
    struct Case {
        const char* line;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {"  contacts  ", {"contacts"}},
        {"send \"Ana Lima\" hi", {"send", "Ana Lima", "hi"}},
        {"send a\"b c\"d", {"send", "ab cd"}},
        {"x \"say \\\"hi\\\"\"", {"x", "say \"hi\""}},
        {"x \"\"", {"x", ""}},
    };
    for (const Case& c : cases) {
        auto parsed = splitWords(c.line);
        EXPECT_EQ(parsed.words, c.words) << c.line;
        EXPECT_EQ(parsed.error, "") << c.line;
    }
}

// An unclosed quote gives no words at all, only an error.
TEST(SplitWords, AnOpenQuoteIsAnError) {
    auto parsed = splitWords("send \"Ana Lima hi");
    EXPECT_TRUE(parsed.words.empty());
    EXPECT_NE(parsed.error, "");
}

// The text after n words keeps its spacing and quotes. Exactly n words give "", and fewer give
// nullopt.
TEST(RestAfterWords, KeepsTheTextAsTyped) {
    EXPECT_EQ(restAfterWords("send Ana  hello   world ", 2), "hello   world ");
    EXPECT_EQ(restAfterWords("send \"Ana Lima\" \"quoted\" text", 2), "\"quoted\" text");
    EXPECT_EQ(restAfterWords("send Ana", 2), "");
    EXPECT_EQ(restAfterWords("send", 2), std::nullopt);
}

// The hint above a history page and completion give words back to type.
TEST(QuoteWord, TheSplitterReadsTheWordBack) {
    // Each word, quoted and placed inside a line, must split back to itself, including the empty
    // word and words with blanks, quotes or backslashes.
    for (const char* word : {"Elliot", "Elliot Reyes", "say \"hi\"", "a\\b", "", "#5"}) {
        std::string quoted = app::quoteWord(word);
        auto parsed = splitWords("history " + quoted + " 20");
        EXPECT_EQ(parsed.words, (Words{"history", word, "20"})) << quoted;
    }
    EXPECT_EQ(app::quoteWord("Elliot"), "Elliot");
    EXPECT_EQ(app::quoteWord("Elliot Reyes"), "\"Elliot Reyes\"");
}

}  // namespace

namespace {

// An empty quoted text is empty; any other text stays as typed.
TEST(FreeTextAfter, OneQuotedWordLosesItsQuotes) {
    // This differs from restAfterWords only when the tail is one quoted word, possibly followed by
    // blanks: then the quotes and escapes are removed.
    struct Case {
        const char* line;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"send Ana \"\"", ""},
        {"send Ana \"\"  ", ""},
        {"send Ana \"hello there\"", "hello there"},
        {"send Ana \"say \\\"hi\\\"\"", "say \"hi\""},
        {"send Ana  two  blanks ", "two  blanks "},
        {"send Ana \"quoted\" and more", "\"quoted\" and more"},
        {"send Ana it's \"fine\"", "it's \"fine\""},
        {"send \"Ana Lima\" hi", "hi"},
        {"send Ana", ""},
        {"send", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::freeTextAfter(c.line, 2), c.text) << c.line;
}

// A small table like the messenger's: runs record what ran with which words.
class CommandTableTest : public ::testing::Test {
  protected:
    CommandTableTest() {
        auto record = [this](const app::CommandCall& call) {
            ran.push_back(call.words.front() + "/" + std::to_string(call.words.size()));
        };
        using K = app::ArgKind;
        const auto opt = app::optionalArg;
        // Each row gives a name, usage, argument kinds, help text, example and handler. A two-word
        // name such as "account add" makes "account" a group of subcommands.
        table = app::CommandTable({
            {"quit", "quit", {}, "ends it", "", record},
            {"online", "online <account>", {{K::Account}}, "logs in", "online Q1", record},
            {"send",
             "send <contact> <text>",
             {{K::ContactOrRoom}, {K::Text}},
             "sends",
             "send Ana hi",
             record},
            {"history",
             "history <contact> [N [S]]",
             {{K::ContactOrRoom}, opt(K::Number), opt(K::Number)},
             "pages",
             "history Ana 20",
             record},
            {"network", "network", {}, "shows the settings", "", record},
            {"network ca-bundle", "network ca-bundle <file>|-", {{K::Path}}, "trusts", "", record},
            {"account add",
             "account add <account> [<name>]",
             {{K::NewAccount}, opt(K::Text)},
             "adds",
             "account add Q1 Dana",
             record},
            {"account remove", "account remove <account>", {{K::Account}}, "removes", "", record},
        });
    }
    // run gets both the raw line and its words, so a Text argument can take the rest as typed.
    std::string run(const std::string& line) { return table.run(line, splitWords(line).words); }

    app::CommandTable table;
    std::vector<std::string> ran;
};

// Text takes all remaining words, so "send Ana a b c d e f" runs. Surplus words are quoted from
// the raw line ("Q2  now" keeps its double blank). A bare group name without its own command
// answers with every subcommand's usage.
TEST_F(CommandTableTest, WordsThatDoNotFitAreRefusedWithTheUsage) {
    struct Case {
        const char* line;
        const char* answer;  // empty: it ran
    };
    const Case cases[] = {
        {"quit", ""},
        {"quit now", "unexpected \"now\"; usage: quit"},
        {"online", "missing <account>; usage: online <account>"},
        {"online Q1", ""},
        {"online Q1 Q2  now", "unexpected \"Q2  now\"; usage: online <account>"},
        {"send Ana", "missing <text>; usage: send <contact> <text>"},
        {"send Ana a b c d e f", ""},
        {"history Ana 20 20", ""},
        {"history Ana 20 20 20", "unexpected \"20\"; usage: history <contact> [N [S]]"},
        {"history", "missing <contact>; usage: history <contact> [N [S]]"},
        {"network", ""},
        {"network ca-bundle -", ""},
        {"network ca-bundle", "missing <file>|-; usage: network ca-bundle <file>|-"},
        {"network nonsense",
         "unknown network command \"nonsense\"; usage: network | "
         "network ca-bundle <file>|-"},
        {"account", "usage: account add <account> [<name>] | account remove <account>"},
        {"account frob Q1",
         "unknown account command \"frob\"; usage: account add <account> "
         "[<name>] | account remove <account>"},
        {"account add Q1 Dana at Quorvel", ""},
        {"account remove Q1 now", "unexpected \"now\"; usage: account remove <account>"},
        {"dance", "unknown command \"dance\" (type 'help')"},
    };
    for (const Case& c : cases) {
        const std::size_t before = ran.size();
        EXPECT_EQ(run(c.line), c.answer) << c.line;
        // A handler runs exactly once when the answer is empty, and never when the command is
        // refused.
        EXPECT_EQ(ran.size(), before + (*c.answer ? 0 : 1)) << c.line;
    }
}

// overview has one line per row, indented two spaces, with the help text in a single column.
// describe adds the example only when it is not empty, and a group name describes all its
// subcommands. names lists each first word once, in table order.
TEST_F(CommandTableTest, HelpShowsEveryCommandAndOneWithItsExample) {
    const std::vector<std::string> overview = table.overview();
    ASSERT_EQ(overview.size(), 8u);
    EXPECT_TRUE(overview[1].starts_with("  online <account>"));
    EXPECT_TRUE(overview[1].ends_with("logs in"));
    // Help lines start in one column.
    EXPECT_EQ(overview[0].find("ends it"), overview[1].find("logs in"));

    EXPECT_EQ(table.describe({"send"}),
              (Words{"usage: send <contact> <text>", "  sends", "  example: send Ana hi"}));
    EXPECT_EQ(table.describe({"account"}), (Words{"usage: account add <account> [<name>]", "  adds",
                                                  "  example: account add Q1 Dana",
                                                  "usage: account remove <account>", "  removes"}));
    EXPECT_EQ(table.describe({"account", "remove"}),
              (Words{"usage: account remove <account>", "  removes"}));
    EXPECT_EQ(table.describe({"dance"}), std::nullopt);
    EXPECT_EQ(table.names(), (Words{"quit", "online", "send", "history", "network", "account"}));
}

// The table that completion and help read has no handlers: running from it
// says so instead of calling nothing.
TEST(CommandTableToRead, RunsNothingAndSaysSo) {
    // The handler is empty, so run returns a message instead of calling it.
    const app::CommandTable table({{"quit", "quit", {}, "ends it", "", {}}});
    EXPECT_EQ(table.run("quit", {"quit"}), "\"quit\" cannot run here");
}

}  // namespace
