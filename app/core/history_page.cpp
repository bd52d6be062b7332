/*
 * Parses the words typed after "history <contact>" into a HistoryRequest, builds the hint lines
 * shown above and below a page, and sizes a page to the terminal. A leading "more", "newer" or "at
 * <n>" picks the kind; the one optional trailing number replaces the default count and sets
 * countGiven, which the hints pass on to the commands they suggest. Errors come back as
 * user-facing text that quotes the usage form. defaultPageSize takes what terminalRows reports.
 */
#include "app/core/history_page.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace app {
namespace {

constexpr std::size_t kPipePageSize = 20;
// The command line, the hints above and below a page, the prompt below it.
constexpr int kLinesAroundAPage = 5;
// Used when the terminal has too few rows.
constexpr std::size_t kSmallestPage = 5;

constexpr std::string_view kForm =
    "history <contact> [N | more [N] | newer [N] | at <result#> [N]]";

// A whole number of digits only (no sign, no blanks); nothing otherwise.
std::optional<std::size_t> wholeNumber(std::string_view word) {
    std::size_t value = 0;
    // from_chars accepts no sign or blank, and a value too large for size_t fails, so "12a", "+3"
    // and "99999999999999999999999" all give nothing.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// For example, "1 earlier message" or "3 later messages".
std::string messages(std::size_t count, std::string_view which) {
    return std::to_string(count) + " " + std::string(which) +
           (count == 1 ? " message" : " messages");
}

std::string command(std::string_view contactAsTyped, std::string_view word,
                    std::optional<std::size_t> count) {
    std::string text = "history " + std::string(contactAsTyped) + " " + std::string(word);
    // The count is added only when the user typed one, so the suggested command keeps the user's
    // page size.
    if (count)
        text += " " + std::to_string(*count);
    return text;
}

}  // namespace

// For example, {"more","10"} gives Earlier with count 10, {"7"} gives Newest with count 7,
// {"at","3"} gives Around at result 3 with the default count, and {"more","1","2"} gives the usage
// error.
ParsedHistoryRequest parseHistoryRequest(const std::vector<std::string>& words,
                                         std::size_t defaultCount) {
    HistoryRequest request;
    request.count = defaultCount;
    std::size_t next = 0;
    if (!words.empty()) {
        if (words[0] == "more") {
            request.kind = HistoryRequest::Kind::Earlier;
            next = 1;
        } else if (words[0] == "newer") {
            request.kind = HistoryRequest::Kind::Later;
            next = 1;
        } else if (words[0] == "at") {
            request.kind = HistoryRequest::Kind::Around;
            std::optional<std::size_t> result =
                words.size() > 1 ? wholeNumber(words[1]) : std::nullopt;
            // Results are numbered from 1, so 0 is rejected like a non-number.
            if (!result || *result == 0) {
                return {std::nullopt,
                        (words.size() > 1 ? "\"" + words[1] + "\" is not a result number"
                                          : std::string("a result number follows 'at'")) +
                            " (the numbers 'search' lists; usage: " + std::string(kForm) + ")"};
            }
            request.result = *result;
            next = 2;
        }
    }
    // More than one word after the keyword cannot be parsed.
    if (words.size() > next + 1)
        return {std::nullopt, "usage: " + std::string(kForm)};
    if (words.size() == next + 1) {
        std::optional<std::size_t> count = wholeNumber(words[next]);
        if (!count || *count == 0) {
            return {std::nullopt, "\"" + words[next] +
                                      "\" is not a number of messages (from 1; usage: " +
                                      std::string(kForm) + ")"};
        }
        request.count = *count;
        request.countGiven = true;
    }
    return {request, {}};
}

std::string earlierHint(std::size_t earlier, std::size_t earlierUnread,
                        std::string_view contactAsTyped, std::optional<std::size_t> count) {
    std::string hint = "(" + messages(earlier, "earlier");
    // The unread part appears only when there is something unread.
    if (earlierUnread > 0)
        hint += ", " + std::to_string(earlierUnread) + " of them unread";
    return hint + ": " + command(contactAsTyped, "more", count) + ")";
}

std::string laterHint(std::size_t later, std::string_view contactAsTyped,
                      std::optional<std::size_t> count) {
    return "(" + messages(later, "later") + ": " + command(contactAsTyped, "newer", count) + ")";
}

// For example, 24 rows give 19; 8 rows give 3, which is raised to 5; no terminal gives 20.
std::size_t defaultPageSize(std::optional<int> terminalRows) {
    if (!terminalRows)
        return kPipePageSize;
    const int rows = *terminalRows - kLinesAroundAPage;
    // Negative values are mapped to 0 before the cast, so they cannot wrap into huge sizes.
    return std::max(kSmallestPage, rows > 0 ? static_cast<std::size_t>(rows) : 0);
}

std::optional<int> terminalRows() {
    winsize size{};
    // ioctl fails when standard output is not a terminal; a reported height of 0 is treated as
    // unknown too.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return std::nullopt;
    return static_cast<int>(size.ws_row);
}

}  // namespace app
