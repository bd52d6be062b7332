// The pieces of the simulator that a client must match byte for byte: the
// signature, private conversation ids and the form decoding under both.

#include <gtest/gtest.h>

#include "sim/conversations.h"
#include "sim/error.h"
#include "sim/form.h"
#include "sim/signature.h"

namespace {

using quorvel_sim::Params;

// One set of parameters, a secret and the hex digest expected from them.
struct SignatureCase {
    const char* what;
    Params params;
    const char* secret;
    const char* expected;  // MD5 worked out independently of this code
};

TEST(Signature, MatchesIndependentlyComputedDigests) {
    // The "name=value" texts are sorted as whole strings before joining. For example, "b-c=1"
    // comes before "b0=3", which comes before "b=2", because '-' is lower than '0' and '0' lower
    // than '='. Values are signed raw, url and sig are left out, and with no parameters only the
    // secret is hashed.
    const SignatureCase cases[] = {
        // "a.b=1" < "a=2" as whole texts ('.' < '='), although "a" < "a.b" as names.
        {"prefix name continued by a point",
         {{"a", "2"}, {"a.b", "1"}},
         "s3cret",
         "db59662a15c293282b07785d091bf5be"},
        {"prefix names continued by hyphen and digit",
         {{"b", "2"}, {"b-c", "1"}, {"b0", "3"}},
         "x",
         "0b74867c319f261522041942339a8c01"},
        {"raw values, url and sig left out",
         {{"text", "a&b=c d \xC3\xA9"}, {"url", "https://x/"}, {"sig", "zzz"}, {"uid", "1"}},
         "sec",
         "84a903b24fad3de37e17fa2b93783a63"},
        {"JSON value",
         {{"application_key", "KEY"},
          {"format", "json"},
          {"session_key", "s-1"},
          {"methods", R"([{"method":"x"}])"}},
         "sec",
         "cb19bb6b55911bcaa69461b006a64d29"},
        {"no parameters", {}, "only-secret", "c78a7580d5d217be07814da7be6d22f8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvel_sim::computeSignature(c.params, c.secret), c.expected) << c.what;
    }
}

TEST(PrivateConversationId, NamesTheOtherUserInStandardBase64) {
    // Building an id from a user id and reading it back must give the same user id, with padding
    // kept in the built id.
    EXPECT_EQ(quorvel_sim::privateConversationId("5000000002"), "UFJJVkFURTo1MDAwMDAwMDAy");
    EXPECT_EQ(quorvel_sim::privateConversationId("123"), "UFJJVkFURToxMjM=");
    EXPECT_EQ(quorvel_sim::peerOfPrivateConversationId("UFJJVkFURToxMjM="), "123");
    EXPECT_EQ(quorvel_sim::peerOfPrivateConversationId("UFJJVkFURTo1MDAwMDAwMDAy"), "5000000002");
}

TEST(PrivateConversationId, RefusesEverythingButTheCanonicalForm) {
    const char* refused[] = {
        "UFJJVkFURToxMjM",               // padding left out
        "UFJJVkFURToxMjM=\n",            // trailing line break
        "UFJJVkFURToxMj=M",              // padding inside
        "UFJJVkFURTo=",                  // "PRIVATE:" with no id
        "Q0hBVDox",                      // "CHAT:1"
        "UFJJVkFURToxMmE=",              // "PRIVATE:12a"
        "UFJJVkFURTo1MDAwMDAwMDAyPj8=",  // "PRIVATE:5000000002>?"
        "",
    };
    // Each form listed here gives an empty optional instead of a user id.
    for (const char* id : refused) {
        EXPECT_FALSE(quorvel_sim::peerOfPrivateConversationId(id)) << id;
    }
}

TEST(Form, DecodesWhatClientsEncode) {
    using Fields = quorvel_sim::FormFields;
    // "+" becomes a space, escapes are decoded in either letter case, order is kept, a missing
    // value becomes empty, and empty pieces between "&" are skipped.
    const std::pair<const char*, Fields> cases[] = {
        {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
        {"t=%26%3D%20%C3%A9%2b", {{"t", "&= \xC3\xA9+"}}},
        {"a.b=1&a=2", {{"a.b", "1"}, {"a", "2"}}},
        {"a=&b", {{"a", ""}, {"b", ""}}},
        {"&&a=1&", {{"a", "1"}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(quorvel_sim::parseForm(text), expected) << text;
    }
}

TEST(Form, RefusesBrokenEscapesAndNamelessFields) {
    // Escapes that are cut short or not hex throw ServiceError, as does an empty field name, even
    // after a valid field.
    for (const char* text : {"a=%", "a=%4", "a=%zz", "%g1=2", "=1", "a=1&=2"}) {
        EXPECT_THROW(quorvel_sim::parseForm(text), quorvel_sim::ServiceError) << text;
    }
}

}  // namespace
