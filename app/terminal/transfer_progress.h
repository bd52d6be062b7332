// How the progress of a transfer is put into text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Whole percent of bytes in expected, at most 100; nothing when the size is
// not known (expected below 1).
std::optional<int> percentOf(uint64_t bytes, int64_t expected);

// "812 B", "14.2 KiB", "3.0 MiB".
std::string byteCount(uint64_t bytes);

// One terminal line: "photo #12 [########------------]  40%  1.2 MiB", or
// without a known size "photo #12  1.2 MiB".
std::string progressBar(std::string_view label, uint64_t bytes, int64_t expected);

}  // namespace app
