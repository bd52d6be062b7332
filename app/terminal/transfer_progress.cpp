#include "app/terminal/transfer_progress.h"

#include <algorithm>

namespace app {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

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
