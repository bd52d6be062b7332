/*
 * Exercises three JSON text helpers. ParseLeadingInt64 reads a leading integer from text.
 * JsonToInt64 reads a number or numeric text from a parsed node. EscapeJsonText prepares text for
 * use inside a JSON string. Empty or non-numeric input gives 0, values outside the int64 range
 * clamp to its limits, and escaped text parses back to the same bytes.
 */
#include "receive/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseLeadingInt64, ReadsLikeStrtoll) {
    struct Case {
        const char* text;
        int64_t expected;
    };
    // One past kMax gives kMax, and a long negative run gives kMin. For "1.5e3", parsing stops at
    // the dot and gives 1. A lone sign, or a sign followed by a space, gives 0.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"  \t-42", -42},
        {"+7", 7},
        {"-", 0},
        {"- 5", 0},
        {"1700000000123", 1700000000123},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", kMax},
        {"99999999999999999999999", kMax},
        {"-99999999999999999999999", kMin},
        {"1.5e3", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLeadingInt64(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(JsonToInt64, NumbersStringsAndMissingMembers) {
    const JsonNode root =
        JsonNode::parse(R"({"n":1700000000123,"s":"  42ms","big":18446744073709551615,"neg":-5,)"
                        R"("t":true,"o":{},"z":null})");
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(JsonToInt64(root["n"]), 1700000000123);
    EXPECT_EQ(JsonToInt64(root["s"]), 42);
    // The unsigned 64-bit maximum lies beyond the int64 range and clamps to kMax, just as text
    // past the range does.
    EXPECT_EQ(JsonToInt64(root["big"]), kMax);
    EXPECT_EQ(JsonToInt64(root["neg"]), -5);
    // An object, null and an absent member all read as 0 rather than failing.
    EXPECT_EQ(JsonToInt64(root["o"]), 0);
    EXPECT_EQ(JsonToInt64(root["z"]), 0);
    EXPECT_EQ(JsonToInt64(root["absent"]), 0);
}

TEST(EscapeJsonText, EscapesQuoteBackslashAndControlCharacters) {
    EXPECT_EQ(EscapeJsonText(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(EscapeJsonText("x\ny\x01"), "x\\u000ay\\u0001");
    EXPECT_EQ(EscapeJsonText("\xC3\xA9/\x7F"), "\xC3\xA9/\x7F");  // copied unchanged
}

TEST(EscapeJsonText, AnyIdMakesValidJson) {
    const std::string id = "q\"b\\s\n\t\x1f end";
    const JsonNode parsed = JsonNode::parse("{\"id\":\"" + EscapeJsonText(id) + "\"}");
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed["id"].asText(), id);
}

}  // namespace
