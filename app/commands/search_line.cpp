/*
 * Splits a "search" line into its query and its optional "in" and "from" clauses, or recognises
 * "more". It works from where each word begins in the raw text, so the query and the keywords are
 * judged as typed, quotes included.
 */
#include "app/commands/search_line.h"

#include <vector>

#include "app/commands/command_line.h"

namespace app {
namespace {

constexpr std::string_view kUsage = "usage: search <words> [in <contact|room>] [from <name>]";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

SearchLine parseSearchLine(std::string_view line) {
    SearchLine parsed;
    const std::string rest = restAfterWords(line, 1).value_or("");
    const ParsedLine split = splitWords(rest);
    if (!split.error.empty()) {
        parsed.error = split.error;
        return parsed;
    }
    const std::vector<std::string>& words = split.words;
    if (words.empty()) {
        parsed.error = std::string(kUsage);
        return parsed;
    }
    // Where each word starts in `rest`, and how it was typed (quotes kept).
    std::vector<std::size_t> starts;
    // starts holds one entry more than there are words, and its last entry is the end of rest.
    // That way typed(i) can slice from one word's start up to the next word's start.
    for (std::size_t i = 0; i <= words.size(); ++i)
        starts.push_back(rest.size() - restAfterWords(rest, i).value_or("").size());
    auto typed = [&](std::size_t i) {
        return trimmed(std::string_view(rest).substr(starts[i], starts[i + 1] - starts[i]));
    };
    // The typed form is compared, so a quoted "more" stays a query word.
    if (words.size() == 1 && typed(0) == "more") {
        parsed.more = true;
        return parsed;
    }
    std::size_t queryWords = words.size();
    // At least one query word always stays. Example: `cat in Bob from me` has 5 words. Word 3 is
    // "from", so from is "me" and 3 words remain. Word 1 is "in", so in is "Bob" and 1 word
    // remains, giving the query "cat". A repeated clause, or any other word, stops the loop.
    while (queryWords >= 3) {
        const std::string_view keyword = typed(queryWords - 2);
        std::optional<std::string>* clause = keyword == "in"     ? &parsed.in
                                             : keyword == "from" ? &parsed.from
                                                                 : nullptr;
        if (!clause || *clause)
            break;
        *clause = words[queryWords - 1];
        queryWords -= 2;
    }
    parsed.query = std::string(trimmed(std::string_view(rest).substr(0, starts[queryWords])));
    return parsed;
}

}  // namespace app
