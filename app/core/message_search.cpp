/*
 * Runs word searches through runtime::searchHistory and turns each hit's snippet into plain and
 * matched pieces. Each search draws a random 64-bit number and builds a start and an end mark from
 * it; the store wraps matches in those marks, displayText cleans the snippet, and
 * piecesOfMarkedText splits the cleaned text at the marks. MessageSearch keeps one request with
 * its marks, the event the next page continues before, and every result shown, all under mutex_:
 * start resets them, next continues, and result looks a hit up by its running number. findMessages
 * reads one page with fresh marks and keeps nothing.
 */
#include "app/core/message_search.h"

#include <random>

#include "app/core/display_text.h"
#include "runtime/util/unsafe_characters.h"

namespace app {
namespace {

// Marks: U+E000 (start) or U+E001 (end), then 16 private-use characters
// U+E010 to U+E01F spelling a random number of 64 bits.
std::string randomMark(char32_t lead, uint64_t number) {
    std::string mark;
    runtime::util::appendUtf8(mark, lead);
    // The lowest four bits are spelled first: each nibble n becomes U+E010 + n, and after 16
    // shifts all 64 bits are used, so start and end marks share their digits and differ only in
    // the lead.
    for (int i = 0; i < 16; ++i, number >>= 4)
        runtime::util::appendUtf8(mark, 0xE010 + static_cast<char32_t>(number & 0xF));
    return mark;
}

uint64_t freshNumber() {
    std::random_device device;
    // Where unsigned int is 32 bits, the first draw fills the upper half and the second is xored
    // into the lower half.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

void addPiece(std::vector<SnippetPiece>& pieces, std::string_view text, bool match) {
    // Empty texts are dropped, so a mark at the very start or two marks side by side yield no
    // empty piece.
    if (!text.empty())
        pieces.push_back({std::string(text), match});
}

}  // namespace

std::vector<SnippetPiece> piecesOfMarkedText(std::string_view cleaned, std::string_view markStart,
                                             std::string_view markEnd) {
    std::vector<SnippetPiece> pieces;
    std::size_t pos = 0;
    // Example: "a", start mark, "b", end mark, "c" gives a plain "a", a matched "b" and a plain
    // "c"; text holding no start mark comes out as one plain piece.
    while (pos < cleaned.size()) {
        const std::size_t start = cleaned.find(markStart, pos);
        if (start == std::string_view::npos)
            break;
        addPiece(pieces, cleaned.substr(pos, start - pos), false);
        const std::size_t matchFrom = start + markStart.size();
        const std::size_t end = cleaned.find(markEnd, matchFrom);
        addPiece(pieces, cleaned.substr(matchFrom, end - matchFrom), true);
        // Without an end mark the substr above ran to the end of the text, so the loop stops
        // there.
        pos = end == std::string_view::npos ? cleaned.size() : end + markEnd.size();
    }
    if (pos < cleaned.size())
        addPiece(pieces, cleaned.substr(pos), false);
    return pieces;
}

FoundPage MessageSearch::start(SearchRequest request, std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new number for each search, so marks from one search never match another's.
    const uint64_t number = freshNumber();
    markStart_ = randomMark(0xE000, number);
    markEnd_ = randomMark(0xE001, number);
    request_ = std::move(request);
    before_ = 0;
    more_ = true;
    // Clearing shown_ restarts the numbering at 1, and result no longer finds the earlier search's
    // hits.
    shown_.clear();
    return readPage(count);
}

std::optional<FoundPage> MessageSearch::next(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request_)
        return std::nullopt;
    // An exhausted search gives an empty page, which is how callers tell "no more" from "no search
    // yet" (nullopt above).
    if (!more_)
        return FoundPage{};
    return readPage(count);
}

namespace {

// A page of hits before event `before`, numbered from `firstNumber`.
FoundPage readHits(const SearchRequest& request, MEVENT before, std::size_t count,
                   const std::string& markStart, const std::string& markEnd,
                   std::size_t firstNumber) {
    runtime::HistorySearch search;
    search.query = request.query;
    search.conversation = request.conversation;
    search.author = request.author;
    search.before = before;
    search.count = count;
    search.markStart = markStart;
    search.markEnd = markEnd;
    runtime::SearchResult result = runtime::searchHistory(search);
    FoundPage page;
    page.error = std::move(result.error);
    if (!page.error.empty())
        return page;
    for (runtime::SearchHit& hit : result.hits) {
        FoundMessage found;
        // Numbers continue from firstNumber: with 20 results already shown, the first hit of this
        // page is 21.
        found.number = firstNumber + page.results.size();
        found.event = hit.event;
        found.contact = hit.contact;
        found.type = hit.type;
        found.timestamp = hit.timestamp;
        found.own = (hit.flags & kEventFlagSent) != 0;
        found.userId = std::move(hit.userId);
        // The marks are looked for only in the cleaned text, so the pieces cut are exactly what
        // will be shown.
        found.snippet = piecesOfMarkedText(displayText(hit.snippet), markStart, markEnd);
        page.results.push_back(std::move(found));
    }
    page.more = result.more;
    return page;
}

}  // namespace

FoundPage findMessages(const SearchRequest& request, MEVENT before, std::size_t count) {
    const uint64_t number = freshNumber();
    return readHits(request, before, count, randomMark(0xE000, number), randomMark(0xE001, number),
                    1);
}

FoundPage MessageSearch::readPage(std::size_t count) {
    // Called with mutex_ held by start or next; the next number follows the results kept so far.
    FoundPage page = readHits(*request_, before_, count, markStart_, markEnd_, shown_.size() + 1);
    if (!page.error.empty()) {
        // A refused query ends the search, so next gives empty pages from here on.
        more_ = false;
        return page;
    }
    shown_.insert(shown_.end(), page.results.begin(), page.results.end());
    if (!page.results.empty())
        before_ = page.results.back().event;
    more_ = page.more;
    return page;
}

std::optional<FoundMessage> MessageSearch::result(std::size_t number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers run from 1, so 0 and anything past the count shown are refused and number n sits at
    // index n - 1.
    if (number == 0 || number > shown_.size())
        return std::nullopt;
    return shown_[number - 1];
}

std::size_t MessageSearch::shownCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_.size();
}

}  // namespace app
