// Building JSON with the host's JsonNode (for the browser face, the export,
// the dialog pages): every value is a node, never text pasted into a
// document, so that outside text is always data.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/json.h"

namespace app {

JsonNode jsonNumber(int64_t value);
JsonNode jsonBool(bool value);
// Adds `value` to the object under `name`.
void put(JsonNode& object, std::string_view name, JsonNode value);
void put(JsonNode& object, std::string_view name, std::string_view text);
void put(JsonNode& object, std::string_view name, const char* text);
void putNumber(JsonNode& object, std::string_view name, int64_t value);
void putBool(JsonNode& object, std::string_view name, bool value);

}  // namespace app
