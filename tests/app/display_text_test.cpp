// Names and titles from the service, printed on one terminal line.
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

}  // namespace
