// The request signature and the encoded query, against digests computed
// outside the code under test (md5sum of the literal signed text).
#include "api/signing.h"

#include <gtest/gtest.h>

namespace {

TEST(SignParams, LongerNameContinuingBelowEqualsSignSortsFirst) {
    // The map holds "a" before "a.b"; the signed texts are "a.b=1" and "a=2",
    // and '.' (0x2e) sorts before '=' (0x3d). md5("a.b=1a=2s").
    const ApiParams params{{"a", "2"}, {"a.b", "1"}};
    EXPECT_EQ(SignParams(params, "s"), "bcaffc3fc733328bd257a2951eea8745");
    EXPECT_EQ(EncodeQuery(params), "a=2&a.b=1");
}

TEST(SignParams, RawValuesAreSignedAndEncodedValuesSent) {
    // md5("application_key=KEYformat=jsonsession_key=SKtext=a & b=c äSECRET")
    const ApiParams params{{"application_key", "KEY"},
                           {"format", "json"},
                           {"session_key", "SK"},
                           {"text", "a & b=c \xc3\xa4"}};
    EXPECT_EQ(SignParams(params, "SECRET"), "9578e6c4c956aed09b2839c170672e36");
    EXPECT_EQ(EncodeQuery(params),
              "application_key=KEY&format=json&session_key=SK&text=a%20%26%20b%3Dc%20%C3%A4");
}

TEST(SignParams, UrlParameterLeavesTheSignatureUnchanged) {
    const ApiParams without{{"a", "2"}, {"a.b", "1"}};
    ApiParams with = without;
    with["url"] = "https://example.org/x?y=1";
    EXPECT_EQ(SignParams(with, "s"), SignParams(without, "s"));
    EXPECT_NE(EncodeQuery(with).find("url=https%3A%2F%2Fexample.org%2Fx%3Fy%3D1"),
              std::string::npos);
}

TEST(SignParams, SecretChangesTheSignatureAndDigitsAreLowerCase) {
    const ApiParams params{{"a", "1"}};
    const std::string one = SignParams(params, "one");
    EXPECT_NE(one, SignParams(params, "two"));
    ASSERT_EQ(one.size(), 32u);
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SignParams, NoParametersSignsTheSecretAlone) {
    // md5("s")
    EXPECT_EQ(SignParams({}, "s"), "03c7c0ace395d80182db07ae2c30f034");
    EXPECT_EQ(EncodeQuery({}), "");
}

}  // namespace
