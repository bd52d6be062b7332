// Limits on JSON input that the facility accepts.
#pragma once

#include <cstddef>

namespace runtime::json {

// Deeper documents are refused as invalid: no real reply nests this deep, and
// recursion over a hostile one could exhaust the stack.
inline constexpr std::size_t kMaxNesting = 256;

}  // namespace runtime::json
