#include "app/core/json_values.h"

#include <string>

namespace app {

// JsonNode makes no number or boolean by itself; the parser does, from
// their own text.
JsonNode jsonNumber(int64_t value) {
    return JsonNode::parse(std::to_string(value));
}

JsonNode jsonBool(bool value) {
    return JsonNode::parse(value ? "true" : "false");
}

void put(JsonNode& object, std::string_view name, JsonNode value) {
    value.setName(name);
    object.append(value);
}

void put(JsonNode& object, std::string_view name, std::string_view text) {
    put(object, name, JsonNode::makeString(text));
}

void put(JsonNode& object, std::string_view name, const char* text) {
    put(object, name, JsonNode::makeString(text));
}

void putNumber(JsonNode& object, std::string_view name, int64_t value) {
    put(object, name, jsonNumber(value));
}

void putBool(JsonNode& object, std::string_view name, bool value) {
    put(object, name, jsonBool(value));
}

}  // namespace app
