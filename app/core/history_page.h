// Paging through a conversation: "history <contact> [N [S]]" shows the N
// events that come before the newest S (S = 0, the default: the newest N),
// oldest first, and says how to see the ones before them. Places are counted
// from the newest end, so no state is kept between commands (a message that
// arrives meanwhile moves the older pages by one).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct PageRequest {
    std::size_t count = 0;  // at least 1
    std::size_t skip = 0;   // the newest events left out
};

struct ParsedPageRequest {
    std::optional<PageRequest> request;
    std::string error;  // for the user, when there is no request
};
// Reads the words after the contact: none, N, or N and S. defaultCount
// stands for a missing N.
ParsedPageRequest parsePageRequest(const std::vector<std::string>& words, std::size_t defaultCount);

// The page as positions [begin, end) in `total` events, oldest first; begin
// is also how many come before it. Empty when skip leaves nothing.
struct Page {
    std::size_t begin = 0;
    std::size_t end = 0;
};
Page pageOf(std::size_t total, PageRequest request);

// The page of `count` events that begins at position `first` (the oldest
// unread event, say), as a request "history" takes; when fewer than count
// come from there on, the page ends with the newest and begins earlier.
PageRequest pageFrom(std::size_t total, std::size_t first, std::size_t count);

// "(40 earlier messages, 3 of them unread: history Elliot 20 20)": how many
// come before the page and the command that shows the page before it.
// contactAsTyped is ready to type (quoted if need be).
std::string earlierHint(std::size_t earlier, std::size_t earlierUnread,
                        std::string_view contactAsTyped, PageRequest shown);

// A screenful: the terminal's rows less the lines around a page, never fewer
// than a few; 20 when the output is no terminal (rows is nothing).
std::size_t defaultPageSize(std::optional<int> terminalRows);
// The rows of the terminal on standard output; nothing when it is none.
std::optional<int> terminalRows();

}  // namespace app
