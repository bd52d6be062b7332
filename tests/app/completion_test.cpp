// Tab completion: the candidates for the word being typed, and what a line
// editor that breaks words at every blank must put in place of its word.
#include "app/completion.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

const app::CompletionSources kSources{
    {"Q1", "Work"},
    {"Elliot Reyes", "Ana Lima", "Ana Lima", "Bruno", "Book \"club\""},
};

TEST(Completion, CandidatesDependOnTheCommandAndThePosition) {
    const struct {
        const char* before;
        Words expected;
    } cases[] = {
        {"",
         {"account", "accounts", "contacts", "download", "help", "history", "link", "members",
          "network", "offline", "online", "open", "quit", "rooms", "send", "sendphoto"}},
        {"  of", {"offline"}},
        {"acc", {"account", "accounts"}},
        {"account ", {"add", "edit", "options", "remove"}},
        {"account e", {"edit"}},
        {"account edit ", {"Q1", "Work"}},
        {"online w", {"Work"}},
        {"send ", {"\"Ana Lima\"", "\"Book \\\"club\\\"\"", "\"Elliot Reyes\"", "Bruno"}},
        {"send ana", {"\"Ana Lima\""}},
        {"history \"Elliot R", {"\"Elliot Reyes\""}},
        {"send \"Book \\\"c", {"\"Book \\\"club\\\"\""}},
        {"network c", {"ca-bundle", "connect-to"}},
        // Past the last argument, after an unknown command, or a name that matches nothing.
        {"send Bruno hel", {}},
        {"dance ", {}},
        {"send Zed", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::completeWord(c.before, kSources), c.expected) << '[' << c.before << ']';
}

TEST(Completion, EditorReplacesOnlyItsOwnWord) {
    const Words candidates{"\"Elliot Reyes\""};
    const struct {
        const char* before;
        const char* editorWord;
        Words expected;
    } cases[] = {
        {"send Ell", "Ell", {"\"Elliot Reyes\""}},
        {"send \"Ell", "\"Ell", {"\"Elliot Reyes\""}},
        {"send \"Ell", "Ell", {"Elliot Reyes\""}},
        {"send \"Elliot R", "R", {"Reyes\""}},
        {"send \"elliot R", "R", {"Reyes\""}},
        {"send \"Ana R", "R", {}},  // what was typed before the editor's word disagrees
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::editorReplacements(c.before, c.editorWord, candidates), c.expected)
            << '[' << c.before << "] word [" << c.editorWord << ']';
    }
}

}  // namespace
