// How much of a transfer is done, in words any face can show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// Whole percent of bytes in expected, at most 100; nothing when the size is
// not known (expected below 1).
std::optional<int> percentOf(uint64_t bytes, int64_t expected);

// "812 B", "14.2 KiB", "3.0 MiB".
std::string byteCount(uint64_t bytes);

}  // namespace app
