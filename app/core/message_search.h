// Finding messages by their words, for any face: one search at a time, a
// page of results at a time, numbered from 1 across its pages so that a face
// can open the conversation around any result shown ("history <c> at 3").
//
// Snippets come cleaned (display_text.h) and cut into pieces, the matched
// words apart, so that a face marks them its own way (colour, brackets, a
// tag). The store is asked to mark the matches with private-use characters
// that carry a number drawn anew for each search, and the pieces are cut only
// after the cleaning: a message cannot forge a mark by holding the marking
// characters, nor bring a control character along with one.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "runtime/store/history_search.h"

namespace app {

struct SnippetPiece {
    std::string text;  // cleaned, ready to show
    bool match = false;
    friend bool operator==(const SnippetPiece&, const SnippetPiece&) = default;
};

struct FoundMessage {
    std::size_t number = 0;  // from 1, in the order shown
    MEVENT event = 0;
    MCONTACT contact = 0;  // the conversation
    int type = kEventTypeMessage;
    uint32_t timestamp = 0;
    bool own = false;
    std::string userId;  // the author in a room
    std::vector<SnippetPiece> snippet;
};

struct FoundPage {
    std::vector<FoundMessage> results;  // newest first
    bool more = false;                  // a next page exists
    std::string error;                  // why the query was refused
};

struct SearchRequest {
    std::string query;  // the words, in the store's query language
    std::optional<MCONTACT> conversation;
    std::optional<runtime::SearchAuthor> author;
};

class MessageSearch {
  public:
    // A new search; its first page. The results of the one before are gone.
    FoundPage start(SearchRequest request, std::size_t count);
    // The search's next page; nothing when no search was made. Empty when
    // the last page was the last.
    std::optional<FoundPage> next(std::size_t count);
    // A result shown by this search; nothing for a number it did not show.
    std::optional<FoundMessage> result(std::size_t number) const;
    // How many results this search has shown.
    std::size_t shownCount() const;

  private:
    FoundPage readPage(std::size_t count);  // with mutex_ held

    mutable std::mutex mutex_;
    std::optional<SearchRequest> request_;
    std::string markStart_;
    std::string markEnd_;
    MEVENT before_ = 0;  // where the next page starts
    bool more_ = false;
    std::vector<FoundMessage> shown_;
};

// One page of a search by itself, numbered from 1, for a face that keeps its
// own place: the next page is the one before the last result it has
// (`before`: its event; 0 for the newest). Each call marks the matches with
// a number drawn anew, as a search above does.
FoundPage findMessages(const SearchRequest& request, MEVENT before, std::size_t count);

// A snippet cleaned for the terminal, cut at the marks: the text between
// markStart and markEnd is a match. A mark left open runs to the end.
std::vector<SnippetPiece> piecesOfMarkedText(std::string_view cleaned, std::string_view markStart,
                                             std::string_view markEnd);

}  // namespace app
