// What a JsonNode handle refers to: a shared document and the way to one of
// its nodes.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/json.h"

namespace runtime::json {

using Value = nlohmann::ordered_json;

struct Document {
    Value root;
    bool valid = true;  // false: the text did not parse
};

}  // namespace runtime::json

// A node is found again from the root by child positions rather than kept as a
// pointer: appending to an array or object may move its children in memory,
// but it never changes the position of an existing child.
struct JsonNode::Impl {
    std::shared_ptr<runtime::json::Document> document;
    std::vector<std::size_t> path;  // child positions from the root
    std::string name;               // the node's name in its parent object, or the given one
};
