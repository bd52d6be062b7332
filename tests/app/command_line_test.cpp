#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

using app::restAfterWords;
using app::splitWords;
using Words = std::vector<std::string>;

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

TEST(SplitWords, AnOpenQuoteIsAnError) {
    auto parsed = splitWords("send \"Ana Lima hi");
    EXPECT_TRUE(parsed.words.empty());
    EXPECT_NE(parsed.error, "");
}

TEST(RestAfterWords, KeepsTheTextAsTyped) {
    EXPECT_EQ(restAfterWords("send Ana  hello   world ", 2), "hello   world ");
    EXPECT_EQ(restAfterWords("send \"Ana Lima\" \"quoted\" text", 2), "\"quoted\" text");
    EXPECT_EQ(restAfterWords("send Ana", 2), "");
    EXPECT_EQ(restAfterWords("send", 2), std::nullopt);
}

// The hint above a history page and completion give words back to type.
TEST(QuoteWord, TheSplitterReadsTheWordBack) {
    for (const char* word : {"Elliot", "Elliot Reyes", "say \"hi\"", "a\\b", "", "#5"}) {
        std::string quoted = app::quoteWord(word);
        auto parsed = splitWords("history " + quoted + " 20");
        EXPECT_EQ(parsed.words, (Words{"history", word, "20"})) << quoted;
    }
    EXPECT_EQ(app::quoteWord("Elliot"), "Elliot");
    EXPECT_EQ(app::quoteWord("Elliot Reyes"), "\"Elliot Reyes\"");
}

}  // namespace
