// Names in colour: only on a terminal, never with NO_COLOR or TERM=dumb.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/terminal/colour.h"
#include "app/terminal/history_lines.h"

namespace {

TEST(Colour, OnlyOnATerminalThatWantsIt) {
    struct Case {
        bool terminal;
        const char* noColor;
        const char* term;
        bool wanted;
    };
    const Case cases[] = {
        {true, nullptr, "xterm-256color", true},
        {true, nullptr, nullptr, true},
        {true, "", "xterm", true},  // an empty NO_COLOR counts as unset
        {true, "1", "xterm", false},
        {true, "no", "xterm", false},
        {true, nullptr, "dumb", false},
        {false, nullptr, "xterm", false},  // a pipe or a file
        {false, "", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::colourWanted(c.terminal, c.noColor, c.term), c.wanted)
            << c.terminal << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)")
            << " TERM=" << (c.term ? c.term : "(unset)");
    }
}

TEST(Colour, OffLeavesTheNameAlone) {
    EXPECT_EQ(app::colourName("Elliot Reyes", false), "Elliot Reyes");
}

TEST(Colour, ANameKeepsItsColourAndNamesDiffer) {
    const std::string coloured = app::colourName("Elliot Reyes", true);
    EXPECT_EQ(coloured.rfind("\x1b[", 0), 0u);
    EXPECT_NE(coloured.find("mElliot Reyes\x1b[0m"), std::string::npos) << coloured;
    EXPECT_EQ(app::colourName("Elliot Reyes", true), coloured);

    std::set<std::string> codes;
    for (const char* name : {"Ana Lima", "Bruno Keller", "Chiara Rossi", "Farah Nasser", "me"}) {
        std::string c = app::colourName(name, true);
        codes.insert(c.substr(0, c.find('m') + 1));
    }
    EXPECT_GT(codes.size(), 1u);
}

// A search's match: reverse video at a terminal, brackets through a pipe;
// the unread line in ASCII where the character set is not UTF-8.
TEST(Colour, MatchesAndTheUnreadLineShowEverywhere) {
    EXPECT_EQ(app::markMatch("cafe", false), "[cafe]");
    EXPECT_EQ(app::markMatch("cafe", true), "\x1b[7mcafe\x1b[0m");
    EXPECT_EQ(app::unreadMarker(true), "──── unread ────");
    EXPECT_EQ(app::unreadMarker(false), "---- unread ----");
}

}  // namespace
