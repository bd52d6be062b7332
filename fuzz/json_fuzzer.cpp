// The host's JSON facility: parsing anything, reading every node every way,
// and writing a document out and reading it back unchanged.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/json.h"

namespace {

void ReadEverything(const JsonNode& node) {
    (void)node.type();
    (void)node.asInt();
    (void)node.asText();
    (void)node.asWideText();
    const std::vector<JsonNode> children = node.children();
    FUZZ_CHECK(children.size() == node.size());
    for (const JsonNode& child : children) {
        if (node.type() == JsonType::Object)
            (void)node[child.name()].type();
        ReadEverything(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const JsonNode root = JsonNode::parse(fuzz::AsText(data, size));
    if (!root.isValid()) {
        FUZZ_CHECK(root.dump().empty());
        return 0;
    }
    ReadEverything(root);

    const std::string text = root.dump();
    const JsonNode again = JsonNode::parse(text);
    FUZZ_CHECK(again.isValid());
    FUZZ_CHECK(again.dump() == text);
    FUZZ_CHECK(root.copy().dump() == text);

    // Wrapping, as a top-level array reply is wrapped.
    JsonNode wrapper = JsonNode::makeObject();
    JsonNode item = root;
    item.setName("items");
    wrapper.append(item);
    FUZZ_CHECK(wrapper["items"].dump() == text);
    return 0;
}
