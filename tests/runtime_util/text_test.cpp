// UTF-8 conversion, comparisons, letter case and the text clean-ups.
#include <gtest/gtest.h>

#include "host/utils.h"

namespace {

// Covers one-, two-, three- and four-byte characters in both directions; the last check shows an
// embedded NUL survives when the length is passed explicitly.
TEST(Utf8, RoundTripsEveryPlane) {
    const std::wstring wide = L"A\u00e9\u20ac\U0001F600z";
    const std::string utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    EXPECT_EQ(wideToUtf8(wide), utf8);
    EXPECT_EQ(utf8ToWide(utf8), wide);
    EXPECT_EQ(utf8ToWide(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

// A sequence cut short becomes one replacement character, while overlong forms, encoded surrogates
// and values past the Unicode range give one replacement per byte. A valid character right after a
// broken lead byte is still decoded.
TEST(Utf8, InvalidBytesBecomeReplacementCharactersAndNothingIsLost) {
    const struct {
        std::string_view utf8;
        std::wstring_view wide;
    } cases[] = {
        {"a\xff"
         "b",
         L"a\ufffdb"},  // byte that never occurs
        {"a\x80"
         "b",
         L"a\ufffdb"},                                      // stray continuation
        {"a\xc3", L"a\ufffd"},                              // truncated at the end
        {"\xe2\x82z", L"\ufffdz"},                          // truncated before ASCII
        {"\xc0\xaf", L"\ufffd\ufffd"},                      // overlong "/"
        {"\xe0\x80\xaf", L"\ufffd\ufffd\ufffd"},            // overlong, 3 bytes
        {"\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},            // encoded surrogate
        {"\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
        {"\xc3\xc3\xa9", L"\ufffd\u00e9"},                  // broken then valid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << testing::PrintToString(std::string(c.utf8));
    }
}

// A high surrogate followed by a low one joins into one four-byte character. A lone half of either
// kind, and any value above the Unicode range, becomes the three-byte replacement.
TEST(Utf8, WideSurrogatesAreJoinedWhenPairedAndReplacedWhenAlone) {
    EXPECT_EQ(wideToUtf8(std::wstring{0xD83D, 0xDE00}), "\xf0\x9f\x98\x80");
    EXPECT_EQ(wideToUtf8(std::wstring{L'a', 0xD83D, L'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(wideToUtf8(std::wstring{0xDE00}), "\xef\xbf\xbd");
    EXPECT_EQ(wideToUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), "\xef\xbf\xbd");
}

// Units compare unsigned, so a multibyte lead byte sorts above every ASCII letter, and uppercase
// ASCII sorts before lowercase.
TEST(Compare, OrdersByUnsignedUnitsAndLength) {
    EXPECT_EQ(compareText("abc", "abc"), 0);
    EXPECT_LT(compareText("abc", "abd"), 0);
    EXPECT_LT(compareText("ab", "abc"), 0);
    EXPECT_GT(compareText("\xc3\xa9", "z"), 0);  // UTF-8 orders by code point
    EXPECT_LT(compareText("Abc", "abc"), 0);
    EXPECT_EQ(compareText(L".JPG", L".JPG"), 0);
    EXPECT_NE(compareText(L".JPG", L".jpg"), 0);
}

// Folding is ASCII-only, so accented capitals stay distinct; "a" against "B" compares as "a"
// against "b", so it orders first.
TEST(Compare, NoCaseIgnoresAsciiLetterCaseOnly) {
    EXPECT_EQ(compareTextNoCase("Hello", "hELLO"), 0);
    EXPECT_EQ(compareTextNoCase(L".JPEG", L".jpeg"), 0);
    EXPECT_NE(compareTextNoCase(L"\u00c9", L"\u00e9"), 0);
    EXPECT_LT(compareTextNoCase("a", "B"), 0);
    EXPECT_GT(compareTextNoCase("abc", "AB"), 0);
}

TEST(LetterCase, ConvertsAsciiOnly) {
    EXPECT_EQ(toUpperAscii("abc-0f\xc3\xa9"), "ABC-0F\xc3\xa9");
    EXPECT_EQ(toLowerAscii("ABC-0F\xc3\x89"), "abc-0f\xc3\x89");
}

// CR LF and lone CR become LF, and control characters other than tab are dropped. Trailing white
// space is trimmed, while leading spaces stay.
TEST(CleanReceivedText, NormalisesLineEndsDropsControlsAndTrimsTheEnd) {
    const struct {
        std::wstring_view in, out;
    } cases[] = {
        {L"a\r\nb\rc\n", L"a\nb\nc"},
        {L"  keep leading\t \n ", L"  keep leading"},
        {L"x\u0001y\u001bz\u007f\u0085!", L"xyz!"},
        {L"tab\there", L"tab\there"},
        {L"\r\n \t", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring text(c.in);
        cleanReceivedText(text);
        EXPECT_EQ(text, c.out) << testing::PrintToString(wideToUtf8(c.in));
    }
}

// Unlike cleanReceivedText, leading white space, line breaks included, is removed too.
TEST(CleanTypedChatText, AlsoTrimsLeadingWhiteSpace) {
    std::wstring text = L" \r\n\thello\r\nworld \n";
    cleanTypedChatText(text);
    EXPECT_EQ(text, L"hello\nworld");
}

}  // namespace
