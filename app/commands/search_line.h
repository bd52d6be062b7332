// What "search" was asked: "search <words> [in <contact|room>] [from <name>]",
// or "search more" for the next page of the last search.
//
// The words are handed to the store's query language as typed, quotes
// included ("a phrase", prefix*, OR, NOT). "in" and "from" are read from the
// end of the line, each once, and only when typed bare: `search "in"` looks
// for the word, and so does `search "more"`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct SearchLine {
    bool more = false;  // "search more": the next page
    std::string query;  // as typed
    std::optional<std::string> in;
    std::optional<std::string> from;
    std::string error;  // for the user; the rest is empty then
};

// line: the whole command line, "search" included.
SearchLine parseSearchLine(std::string_view line);

}  // namespace app
