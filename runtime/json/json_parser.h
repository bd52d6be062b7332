// Parsing JSON text into the facility's documents, in time linear in the text.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/json/json_document.h"

namespace runtime::json {

// The document the text holds, members in document order; nothing when the
// text is no JSON or nests deeper than kMaxNesting. A name given twice in one
// object keeps the place of its first appearance and the value of its last.
std::optional<Value> parseLinear(std::string_view text);

}  // namespace runtime::json
