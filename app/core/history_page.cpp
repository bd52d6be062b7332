#include "app/core/history_page.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace app {
namespace {

constexpr std::size_t kPipePageSize = 20;
// The command line, the hint above a page, the prompt below it, and a spare.
constexpr int kLinesAroundAPage = 4;
constexpr std::size_t kSmallestPage = 5;

constexpr std::string_view kForm = "history <contact> [N [S]]";
constexpr std::string_view kRanges = "history <contact> [N [S]]: N from 1, S from 0";

// A whole number of digits only (no sign, no blanks); nothing otherwise.
std::optional<std::size_t> wholeNumber(std::string_view word) {
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::string messages(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " earlier message" : " earlier messages");
}

}  // namespace

ParsedPageRequest parsePageRequest(const std::vector<std::string>& words,
                                   std::size_t defaultCount) {
    if (words.size() > 2)
        return {std::nullopt, "usage: " + std::string(kForm)};
    PageRequest request{defaultCount, 0};
    if (!words.empty()) {
        std::optional<std::size_t> count = wholeNumber(words[0]);
        if (!count || *count == 0) {
            return {std::nullopt, "\"" + words[0] + "\" is not a number of messages (" +
                                      std::string(kRanges) + ")"};
        }
        request.count = *count;
    }
    if (words.size() == 2) {
        std::optional<std::size_t> skip = wholeNumber(words[1]);
        if (!skip) {
            return {std::nullopt, "\"" + words[1] +
                                      "\" is not a number of messages to leave out (" +
                                      std::string(kRanges) + ")"};
        }
        request.skip = *skip;
    }
    return {request, {}};
}

Page pageOf(std::size_t total, PageRequest request) {
    const std::size_t end = total - std::min(total, request.skip);
    const std::size_t begin = end - std::min(end, request.count);
    return {begin, end};
}

PageRequest pageFrom(std::size_t total, std::size_t first, std::size_t count) {
    first = std::min(first, total);
    const std::size_t end = first + std::min(count, total - first);
    return {count, total - end};
}

std::string earlierHint(std::size_t earlier, std::size_t earlierUnread,
                        std::string_view contactAsTyped, PageRequest shown) {
    std::string hint = "(" + messages(earlier);
    if (earlierUnread > 0)
        hint += ", " + std::to_string(earlierUnread) + " of them unread";
    hint += ": history ";
    hint += contactAsTyped;
    hint += " " + std::to_string(shown.count) + " " + std::to_string(shown.skip + shown.count);
    return hint + ")";
}

std::size_t defaultPageSize(std::optional<int> terminalRows) {
    if (!terminalRows)
        return kPipePageSize;
    const int rows = *terminalRows - kLinesAroundAPage;
    return std::max(kSmallestPage, rows > 0 ? static_cast<std::size_t>(rows) : 0);
}

std::optional<int> terminalRows() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return std::nullopt;
    return static_cast<int>(size.ws_row);
}

}  // namespace app
