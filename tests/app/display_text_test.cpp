// The one way outside text reaches the terminal: names and titles on one
// line, message texts with their own line ends, and never a character that
// drives the terminal or reorders what it shows.
#include <gtest/gtest.h>

#include "app/core/display_text.h"
#include "host/utils.h"
#include "runtime/util/unsafe_characters.h"

namespace {

constexpr const char* kStandIn = "\xEF\xBF\xBD";  // U+FFFD

// Every character refused anywhere in the text; line ends and tabs only where allowed.
std::string refusedIn(std::string_view shown, bool linesAllowed) {
    std::string found;
    for (std::size_t pos = 0; pos < shown.size();) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(shown, pos);
        pos += c.length;
        if (!c.codePoint) {
            found += "ill-formed ";
            continue;
        }
        const char32_t cp = *c.codePoint;
        if (linesAllowed && (cp == '\n' || cp == '\t'))
            continue;
        if (runtime::util::isUnsafeCharacter(cp))
            found += "U+" + std::to_string(static_cast<unsigned>(cp)) + " ";
    }
    return found;
}

TEST(DisplayText, NamesAndMessagesLoseEveryControlAndBidiCharacter) {
    struct Case {
        std::string text;
        std::string line;     // displayText
        std::string message;  // displayMessage
    };
    const std::string x = kStandIn;
    const Case cases[] = {
        {"Weekend hike", "Weekend hike", "Weekend hike"},
        {"a\tb\r\nc", "a b  c", "a\tb\nc"},
        {"over\rwrite", "over write", "over\nwrite"},   // a lone CR cannot hide what came before
        {"\x1b[2Jgone", x + "[2Jgone", x + "[2Jgone"},  // an escape sequence loses its escape
        {"\x1b]0;title\x07", x + "]0;title" + x, x + "]0;title" + x},  // OSC, BEL
        {"\x1b]52;c;aGk=\x1b\\", x + "]52;c;aGk=" + x + "\\", x + "]52;c;aGk=" + x + "\\"},
        {"csi \xC2\x9B"
         "31m red",
         "csi " + x + "31m red", "csi " + x + "31m red"},  // CSI as one C1 character
        {"nel\xC2\x85 osc\xC2\x9D st\xC2\x9C", "nel" + x + " osc" + x + " st" + x,
         "nel" + x + " osc" + x + " st" + x},
        {"del\x7f nul" + std::string(1, '\0'), "del" + x + " nul" + x, "del" + x + " nul" + x},
        // Overrides, embeddings, isolates and marks vanish: the text shows as stored.
        {"evil\xE2\x80\xAEgpj.exe", "evilgpj.exe", "evilgpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD|\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8"
         "\xE2\x81\xA9|\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
         "||", "||"},
        // Ill-formed UTF-8 lets nothing through: a stray continuation byte,
        // a cut sequence, an overlong ESC, an encoded surrogate.
        {"a\x9B"
         "b\xC2",
         "a" + x + "b" + x, "a" + x + "b" + x},
        {"\xC0\x9B[31m", x + x + "[31m", x + x + "[31m"},
        {"\xED\xA0\x80", x + x + x, x + x + x},
        {"caf\xC3\xA9 \"q\" \\ \xE2\x98\x95 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
         "caf\xC3\xA9 \"q\" \\ \xE2\x98\x95 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
         "caf\xC3\xA9 \"q\" \\ \xE2\x98\x95 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const std::string line = app::displayText(c.text);
        const std::string message = app::displayMessage(c.text);
        EXPECT_EQ(line, c.line) << testing::PrintToString(c.text);
        EXPECT_EQ(message, c.message) << testing::PrintToString(c.text);
        EXPECT_EQ(app::displayText(utf8ToWide(c.text)), line);
    }
}

TEST(DisplayText, NoCharacterOfThePlaneGetsThroughUnlessItIsSafe) {
    std::size_t kept = 0;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string text = "<";
        runtime::util::appendUtf8(text, cp);
        text += ">";
        const std::string line = app::displayText(text);
        const std::string message = app::displayMessage(text);
        ASSERT_EQ(refusedIn(line, false), "") << "U+" << static_cast<unsigned>(cp);
        ASSERT_EQ(refusedIn(message, true), "") << "U+" << static_cast<unsigned>(cp);
        kept += line == text ? 1 : 0;
    }
    // Everything else is kept as it is.
    EXPECT_EQ(kept, 0x10000 - 0x800 - 0x20 - 0x21 - 3 - 5 - 4);
}

}  // namespace
