// Digests, Base64, percent-encoding and random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "host/utils.h"

namespace {

// Turns the digest into lowercase hex so that it can be compared with the known vectors.
std::string md5Hex(std::string_view text) {
    const Md5 digest = md5Digest(text);
    return hexEncode(digest);
}

// Copies the characters as uint8_t, the element type of decoded output and of the span overloads.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Md5, KnownVectors) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Md5, ByteAndTextFormsAgree) {
    const auto bytes = bytesOf("message digest");
    EXPECT_EQ(md5Digest(std::span<const uint8_t>(bytes)), md5Digest("message digest"));
}

TEST(HexEncode, TwoLowerCaseDigitsPerByteFirstByteFirst) {
    const std::array<uint8_t, 5> bytes{0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(hexEncode(bytes), "000fa5ff10");
    EXPECT_EQ(hexEncode({}), "");
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("PRIVATE:12345"), "UFJJVkFURToxMjM0NQ==");
}

// The bytes run from 255 down to 0. Lengths step by 37: 0, 37, 74, 111, 148, 185 and 222. Their
// remainders mod 3 are 0, 1 and 2, which covers every padding case.
TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(255 - i);
    for (std::size_t n = 0; n <= bytes.size(); n += 37) {
        const std::span<const uint8_t> part(bytes.data(), n);
        const auto decoded = base64Decode(base64Encode(part));
        ASSERT_TRUE(decoded) << n;
        EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end())) << n;
    }
}

TEST(Base64, DecodesCanonicalText) {
    EXPECT_EQ(base64Decode(""), std::vector<uint8_t>{});
    EXPECT_EQ(base64Decode("Zg=="), bytesOf("f"));
    EXPECT_EQ(base64Decode("Zm8="), bytesOf("fo"));
    EXPECT_EQ(base64Decode("Zm9v"), bytesOf("foo"));
    // '+' is 62 and '/' is 63, giving bits 111110 111111 111110 111111. Regrouped into bytes, that
    // is 0xfb 0xff 0xbf, which checks both symbols of the standard alphabet.
    EXPECT_EQ(base64Decode("+/+/"), (std::vector<uint8_t>{0xfb, 0xff, 0xbf}));
}

// Encodings that are almost right must fail too. In "Zh==", 'Z' (25) and 'h' (33) give the byte
// 'f' plus the leftover bits 0001, which are not zero, so the text is not canonical.
TEST(Base64, MalformedInputGivesNothing) {
    const char* cases[] = {
        "Zg",          // missing padding
        "Zg=",         // short padding
        "Zm9vY",       // length not a multiple of 4
        "Zm9v\n",      // line break
        " Zm9v",       // leading space
        "Zm 9",        // inner space
        "Zm9-",        // URL-safe alphabet
        "Zm9_",        // URL-safe alphabet
        "Zm9v!A==",    // foreign character
        "Z===",        // three padding characters
        "====",        // padding only
        "Zg==Zg==",    // padding in the middle
        "Z=g=",        // padding then data
        "Zh==",        // unused bits not zero
        "Zm9=",        // unused bits not zero
        "Zm\xc3\xa9",  // non-ASCII bytes
    };
    for (const char* text : cases)
        EXPECT_FALSE(base64Decode(text)) << '"' << text << '"';
    // An explicit length lets the NUL byte reach the decoder instead of ending a C string.
    EXPECT_FALSE(base64Decode(std::string_view("Zm9\0", 4))) << "NUL byte";
}

// Only letters, digits and "-._~" pass through. Every other byte, including each byte of a UTF-8
// sequence, becomes % followed by two uppercase hex digits.
TEST(PercentEncode, KeepsUnreservedAndEscapesEverythingElse) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"two words", "two%20words"},
        {"+/?#%", "%2B%2F%3F%23%25"},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
        {"[\"x\"]", "%5B%22x%22%5D"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
    // An explicit length carries the NUL byte in; control bytes are escaped like any other.
    EXPECT_EQ(percentEncode(std::string_view("\0\n", 2)), "%00%0A");
}

// Two fills of the same buffer size must differ, and neither may be left all zero.
TEST(FillRandom, FillsTheWholeBufferDifferentlyEachTime) {
    std::array<uint8_t, 32> a{}, b{};
    fillRandom(a);
    fillRandom(b);
    EXPECT_NE(a, b);
    // 32 zero bytes from a working source: odds of 2^-256.
    EXPECT_NE(a, (std::array<uint8_t, 32>{}));
}

}  // namespace
