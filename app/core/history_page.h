// Paging through a conversation from the command line:
//   history <contact>                 the newest page
//   history <contact> N               the newest N
//   history <contact> more [N]        the page before the oldest shown
//   history <contact> newer [N]       the page after the newest shown
//   history <contact> at <result#> [N] the page around a search result
// Pages are read by position (history_reader.h), so "more" after "more"
// goes on where the last page began, whatever arrived in between.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct HistoryRequest {
    enum class Kind { Newest, Earlier, Later, Around };
    Kind kind = Kind::Newest;
    std::size_t count = 0;    // at least 1
    bool countGiven = false;  // typed, not the default: the hints repeat it
    std::size_t result = 0;   // Around: the search result's number, from 1
};

struct ParsedHistoryRequest {
    std::optional<HistoryRequest> request;
    std::string error;  // for the user, when there is no request
};
// Reads the words after the contact. defaultCount stands for a missing N.
ParsedHistoryRequest parseHistoryRequest(const std::vector<std::string>& words,
                                         std::size_t defaultCount);

// "(40 earlier messages, 3 of them unread: history Elliot more)": how many
// come before the page and the command that shows them. contactAsTyped is
// ready to type (quoted if need be); count is repeated when the user gave one.
std::string earlierHint(std::size_t earlier, std::size_t earlierUnread,
                        std::string_view contactAsTyped, std::optional<std::size_t> count);
// "(12 later messages: history Elliot newer)", below a page that is not the newest.
std::string laterHint(std::size_t later, std::string_view contactAsTyped,
                      std::optional<std::size_t> count);

// A screenful: the terminal's rows less the lines around a page, never fewer
// than a few; 20 when the output is no terminal (rows is nothing).
std::size_t defaultPageSize(std::optional<int> terminalRows);
// The rows of the terminal on standard output; nothing when it is none.
std::optional<int> terminalRows();

}  // namespace app
