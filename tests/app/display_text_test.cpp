// Names and titles from the service, printed on one terminal line, and
// message texts, printed with their own line ends.
#include <gtest/gtest.h>

#include "app/display_text.h"

namespace {

TEST(DisplayText, ControlCharactersCannotBreakTheLineOrDriveTheTerminal) {
    struct Case {
        std::wstring text;
        std::string shown;
    };
    const Case cases[] = {
        {L"Weekend hike", "Weekend hike"},
        {L"a\tb\r\nc", "a b  c"},
        {L"\x1b[2Jgone", "\xEF\xBF\xBD[2Jgone"},  // an escape sequence loses its escape
        {L"bell\x07 del\x7f c1\x9b", "bell\xEF\xBF\xBD del\xEF\xBF\xBD c1\xEF\xBF\xBD"},
        {L"caf\u00e9 \"q\" \\ \u2615", "caf\xC3\xA9 \"q\" \\ \xE2\x98\x95"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::displayText(c.text), c.shown);
    }
    EXPECT_EQ(app::displayText(std::string_view("x\x01y")), "x\xEF\xBF\xBDy");
}

TEST(DisplayText, AMessageKeepsItsLinesButCannotDriveTheTerminal) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {"windows\r\nline ends", "windows\nline ends"},
        {"over\rwrite", "over\nwrite"},  // a lone CR cannot hide what came before
        {"\x1b]0;title\x07\x1b[31mred", "\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[31mred"},
        {"c1 \xC2\x9b csi", "c1 \xEF\xBF\xBD csi"},
        {"caf\xC3\xA9 \xE2\x98\x95", "caf\xC3\xA9 \xE2\x98\x95"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::displayMessage(c.text), c.shown) << c.text;
    }
}

}  // namespace
