// The host's JSON facility.
#include <gtest/gtest.h>

#include "host/json.h"

namespace {

// Child names in the order children() yields them.
std::vector<std::string> namesOf(const JsonNode& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children())
        names.push_back(child.name());
    return names;
}

// Members are listed and dumped in the order the text gave them, not sorted, and nested objects
// keep their own order.
TEST(JsonNode, MembersKeepDocumentOrder) {
    const auto root = JsonNode::parse(R"({"z":1,"a":2,"m":{"y":0,"b":1}})");
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(namesOf(root["m"]), (std::vector<std::string>{"y", "b"}));
    EXPECT_EQ(root.dump(), R"({"z":1,"a":2,"m":{"y":0,"b":1}})");
}

// Enough members that the parser no longer finds names by scanning them.
TEST(JsonNode, ManyMembersKeepDocumentOrderAndAreFoundByName) {
    // Because 7919 and 20000 share no factor, i * 7919 mod 20000 hits each value from 0 to 19999
    // exactly once. The names are therefore unique but scrambled: i = 1 gives k7919 and i = 2
    // gives k15838.
    constexpr int kMembers = 20000;
    std::string text = "{";
    std::vector<std::string> names;
    for (int i = 0; i < kMembers; ++i) {
        // Scrambled, so that neither sorted nor hashed order passes for document order.
        names.push_back("k" + std::to_string((static_cast<int64_t>(i) * 7919) % kMembers));
        text += (i ? ",\"" : "\"") + names.back() + "\":" + std::to_string(i);
    }
    text += "}";
    const auto root = JsonNode::parse(text);
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(namesOf(root), names);
    EXPECT_EQ(root.dump(), text);
    // Each member's value is its position i, so the lookup by names[i] must give back i.
    for (int i : {0, 1, kMembers / 2, kMembers - 1})
        EXPECT_EQ(root[names[static_cast<std::size_t>(i)]].asInt(), i);
    // No name reaches k20000, since the remainder stops at 19999.
    EXPECT_TRUE(root["k20000"].isNull());
}

// A name given twice keeps the first one's place and takes the last value, at
// every depth and however many members come between.
TEST(JsonNode, DuplicateNamesKeepTheFirstPlaceAndTheLastValue) {
    // many lists k0 through k39 and then k5 again with "again". manyAfter is its expected dump: k5
    // stays in its first place holding "again", and there is no second k5.
    std::string many = "{";
    std::string manyAfter = "{";
    for (int i = 0; i < 40; ++i) {
        many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        manyAfter += "\"k" + std::to_string(i) +
                     "\":" + (i == 5 ? "\"again\"" : std::to_string(i)) + (i == 39 ? "}" : ",");
    }
    many += "\"k5\":\"again\"}";
    const struct {
        std::string text;
        std::string dump;
    } cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":{"x":1},"b":0,"a":[2]})", R"({"a":[2],"b":0})"},
        {R"({"a":[1],"a":{"y":{"z":1}},"c":true})", R"({"a":{"y":{"z":1}},"c":true})"},
        {R"({"o":{"k":1,"k":null},"p":[{"q":1,"q":"two"}]})",
         R"({"o":{"k":null},"p":[{"q":"two"}]})"},
        {R"({"a":1,"\u0061":2})", R"({"a":2})"},
        {R"({"":1,"":2})", R"({"":2})"},
        {many, manyAfter},
    };
    for (const auto& c : cases) {
        const auto root = JsonNode::parse(c.text);
        ASSERT_TRUE(root.isValid()) << c.text;
        EXPECT_EQ(root.dump(), c.dump) << c.text;
        EXPECT_EQ(JsonNode::parse(c.dump).size(), root.size()) << c.text;
    }
    EXPECT_EQ(JsonNode::parse(many)["k5"].asText(), "again");
}

// A lookup that finds nothing gives a valid null node with empty text, 0, size 0 and no children.
// That holds for a missing name, a name asked of an array or number, and a chain below any of
// these. An explicit null member reads the same way.
TEST(JsonNode, MissingMemberIsANullNode) {
    const auto root = JsonNode::parse(R"({"a":{"b":1},"n":null,"list":[1]})");
    for (const JsonNode& node : {root["missing"], root["a"]["missing"], root["missing"]["deeper"],
                                 root["n"], root["list"]["a"], root["a"]["b"]["c"]}) {
        EXPECT_TRUE(node.isValid());
        EXPECT_TRUE(node.isNull());
        EXPECT_EQ(node.type(), JsonType::Null);
        EXPECT_EQ(node.asText(), "");
        EXPECT_EQ(node.asInt(), 0);
        EXPECT_EQ(node.size(), 0u);
        EXPECT_TRUE(node.children().empty());
    }
    EXPECT_FALSE(root["a"].isNull());
}

// Integers come back digit for digit even beyond what a double holds exactly: 2^53 + 1, and the
// full unsigned and signed 64-bit extremes. 1e300 is rewritten as "1e+300", and booleans and
// strings give their text.
TEST(JsonNode, NumbersAsTextAreExact) {
    const auto root = JsonNode::parse(
        R"({"above53":9007199254740993,"max":18446744073709551615,"min":-9223372036854775808,
            "ms":1700000000123,"half":1.5,"third":0.1,"big":1e300,"t":true,"f":false,"s":"x"})");
    const struct {
        const char* member;
        const char* text;
    } cases[] = {
        {"above53", "9007199254740993"},
        {"max", "18446744073709551615"},
        {"min", "-9223372036854775808"},
        {"ms", "1700000000123"},
        {"half", "1.5"},
        {"third", "0.1"},
        {"big", "1e+300"},
        {"t", "true"},
        {"f", "false"},
        {"s", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root[c.member].asText(), c.text) << c.member;
    EXPECT_EQ(root["ms"].type(), JsonType::Number);
    EXPECT_EQ(root["t"].type(), JsonType::Bool);
    EXPECT_EQ(root["s"].type(), JsonType::String);
}

// Fractions are cut toward zero (-3.9 gives -3), and digit strings with an optional sign are read
// as numbers. Trailing letters, empty text, arrays and objects give 0, and true gives 1. Anything
// above the int32 range, whether a string, a float or a 64-bit unsigned value, is clamped to
// INT32_MAX.
TEST(JsonNode, AsIntReadsNumbersDigitTextAndBooleans) {
    const auto root = JsonNode::parse(
        R"({"n":42,"neg":-7,"f":-3.9,"text":"102","negText":"-5","plusText":"+8","bad":"12abc",
            "empty":"","huge":"99999999999","hugeNum":1e20,"u":18446744073709551615,"t":true,
            "a":[1],"o":{}})");
    const struct {
        const char* member;
        int32_t value;
    } cases[] = {
        {"n", 42},
        {"neg", -7},
        {"f", -3},
        {"text", 102},
        {"negText", -5},
        {"plusText", 8},
        {"bad", 0},
        {"empty", 0},
        {"huge", INT32_MAX},
        {"hugeNum", INT32_MAX},
        {"u", INT32_MAX},
        {"t", 1},
        {"a", 0},
        {"o", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root[c.member].asInt(), c.value) << c.member;
}

TEST(JsonNode, WideTextDecodesUtf8) {
    const auto root = JsonNode::parse(R"({"name":"J\u00f6rg \ud83d\ude00","raw":"caf\u00e9"})");
    EXPECT_EQ(root["name"].asWideText(), L"J\u00f6rg \U0001F600");
    EXPECT_EQ(root["raw"].asText(), "caf\xc3\xa9");
}

// Empty text, a cut-off object, an HTML page, text after the value, a byte that is not valid UTF-8
// and a trailing comma each give an invalid node. Such a node still answers like a null node: no
// member, empty text and an empty dump.
TEST(JsonNode, GarbageAndHtmlAreInvalidWithoutThrowing) {
    const char* cases[] = {
        "",
        "garbage",
        "{\"a\":",
        "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>",
        "{\"a\":1}trailing",
        "{\"bad utf8\":\"\xff\"}",
        "[1,2,]",
    };
    for (const char* text : cases) {
        const auto node = JsonNode::parse(text);
        EXPECT_FALSE(node.isValid()) << text;
        EXPECT_TRUE(node.isNull()) << text;
        EXPECT_EQ(node.dump(), "") << text;
        EXPECT_TRUE(node["a"].isNull()) << text;
        EXPECT_EQ(node.asText(), "") << text;
    }
}

// 100000 nested brackets are refused outright, while 100 are accepted.
TEST(JsonNode, DeepNestingIsRefusedNotRecursedInto) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(JsonNode::parse(deep).isValid());
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(JsonNode::parse(fine).isValid());
    // Brackets inside strings do not count.
    EXPECT_TRUE(JsonNode::parse("\"" + std::string(1000, '[') + "\"").isValid());
}

// Array elements come in source order, keep their own types and have empty names.
TEST(JsonNode, ArraysGiveTheirElementsInOrder) {
    const auto root = JsonNode::parse(R"(["5","7",{"id":9}])");
    EXPECT_EQ(root.type(), JsonType::Array);
    ASSERT_EQ(root.size(), 3u);
    const auto items = root.children();
    EXPECT_EQ(items[0].asText(), "5");
    EXPECT_EQ(items[1].asInt(), 7);
    EXPECT_EQ(items[2].type(), JsonType::Object);
    EXPECT_EQ(items[2]["id"].asInt(), 9);
    EXPECT_EQ(items[0].name(), "");
}

// Naming the parsed array lets it be appended as a member of a new object, so a top-level array
// reply can be read as root["items"].
TEST(JsonNode, TopLevelArrayWrapsUnderItems) {
    JsonNode reply = JsonNode::parse(R"(["5","7"])");
    JsonNode root = JsonNode::makeObject();
    reply.setName("items");
    root.append(reply);
    EXPECT_EQ(root.type(), JsonType::Object);
    EXPECT_EQ(root["items"].type(), JsonType::Array);
    EXPECT_EQ(root["items"].size(), 2u);
    EXPECT_EQ(root.dump(), R"({"items":["5","7"]})");
}

// The name set on a node before append becomes its member name in the object, and the quote inside
// a"b is escaped in the dump.
TEST(JsonNode, BuildsObjectsAndArrays) {
    JsonNode array = JsonNode::makeArray();
    array.append(JsonNode::makeString("a\"b"));
    array.append(JsonNode::parse(R"({"k":1})"));
    JsonNode object = JsonNode::makeObject();
    JsonNode text = JsonNode::makeString("v");
    text.setName("first");
    object.append(text);
    array.setName("list");
    object.append(array);
    EXPECT_EQ(object.dump(), R"({"first":"v","list":["a\"b",{"k":1}]})");
    // Appending to a value that is neither object nor array does nothing.
    JsonNode leaf = JsonNode::makeString("x");
    leaf.append(text);
    EXPECT_EQ(leaf.dump(), R"("x")");
}

// Copying a JsonNode shares the underlying node, so appending through sameList changes root.
// copy() builds a separate tree, so changes on either side stay on that side.
TEST(JsonNode, HandlesShareTheirNodeWhileCopyIsIndependent) {
    JsonNode root = JsonNode::parse(R"({"list":[1]})");
    JsonNode list = root["list"];
    JsonNode sameList = list;
    JsonNode independent = root.copy();
    sameList.append(JsonNode::parse("2"));
    EXPECT_EQ(root.dump(), R"({"list":[1,2]})");
    EXPECT_EQ(independent.dump(), R"({"list":[1]})");
    independent["list"].append(JsonNode::parse("3"));
    EXPECT_EQ(root.dump(), R"({"list":[1,2]})");
    EXPECT_EQ(independent.dump(), R"({"list":[1,3]})");
}

TEST(JsonNode, HandlesStayValidWhileTheirParentGrows) {
    JsonNode root = JsonNode::parse(R"([{"id":1}])");
    // A handle to the first child must still read its member after the parent has grown by 1000
    // elements.
    JsonNode first = root.children()[0];
    for (int i = 0; i < 1000; ++i)
        root.append(JsonNode::makeString("x"));
    EXPECT_EQ(first["id"].asInt(), 1);
    // The root survives when only a child handle is kept.
    JsonNode orphan = JsonNode::parse(R"({"a":{"b":"kept"}})")["a"];
    EXPECT_EQ(orphan["b"].asText(), "kept");
}

TEST(JsonNode, AppendingANodeToItselfCopiesIt) {
    JsonNode array = JsonNode::parse("[1]");
    // The node is appended as it was before the append, so the result is [1,[1]] rather than a
    // node that contains itself.
    array.append(array);
    EXPECT_EQ(array.dump(), "[1,[1]]");
}

TEST(JsonNode, DumpReplacesInvalidUtf8InBuiltStrings) {
    // The lone 0xff byte is replaced by U+FFFD, written as its three UTF-8 bytes EF BF BD.
    EXPECT_EQ(JsonNode::makeString("a\xff").dump(), "\"a\xef\xbf\xbd\"");
}

}  // namespace
