#include "app/terminal/transfer_progress.h"

#include <algorithm>
#include <cstdio>

namespace app {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

std::optional<int> percentOf(uint64_t bytes, int64_t expected) {
    if (expected < 1)
        return std::nullopt;
    const auto total = static_cast<uint64_t>(expected);
    if (bytes >= total)
        return 100;
    return static_cast<int>(bytes * 100 / total);
}

std::string byteCount(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    char text[32];
    const double kib = static_cast<double>(bytes) / 1024.0;
    if (kib < 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB", kib);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024.0);
    return text;
}

std::string progressBar(std::string_view label, uint64_t bytes, int64_t expected) {
    std::string line(label);
    if (const std::optional<int> percent = percentOf(bytes, expected)) {
        const int filled = *percent * kBarWidth / 100;
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
        std::string number = std::to_string(*percent);
        line += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "%";
    }
    return line + "  " + byteCount(bytes);
}

}  // namespace app
