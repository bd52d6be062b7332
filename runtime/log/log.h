// The runtime's log. Lines are tagged (an account's module name, or a runtime
// area such as "net"); control characters in the text are escaped before any
// sink sees them. Thread-safe.
#pragma once

#include <string_view>

namespace runtime::log {

void write(std::string_view tag, std::string_view text);

}  // namespace runtime::log
