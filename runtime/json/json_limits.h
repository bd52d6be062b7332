// Limits on JSON input that the facility accepts.
#pragma once

#include <cstddef>
#include <string_view>

namespace runtime::json {

// Deeper documents are refused as invalid: no real reply nests this deep, and
// recursion over a hostile one could exhaust the stack.
inline constexpr std::size_t kMaxNesting = 256;

// True when no array or object in text nests deeper than limit. Brackets
// inside strings do not count.
bool nestingWithin(std::string_view text, std::size_t limit);

}  // namespace runtime::json
