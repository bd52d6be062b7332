/*
 * Turns transfer byte counts into a percentage capped at 100 and a short size text.
 */
#include "app/core/transfer_amounts.h"

#include <cstdio>

namespace app {

std::optional<int> percentOf(uint64_t bytes, int64_t expected) {
    if (expected < 1)
        return std::nullopt;
    const auto total = static_cast<uint64_t>(expected);
    if (bytes >= total)
        return 100;
    // Rounds down: 1023 of 2048 bytes gives 49.
    return static_cast<int>(bytes * 100 / total);
}

std::string byteCount(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    char text[32];
    const double kib = static_cast<double>(bytes) / 1024.0;
    // From 1024 KiB on, the text switches to MiB, so 1572864 bytes prints "1.5 MiB".
    if (kib < 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB", kib);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024.0);
    return text;
}

}  // namespace app
