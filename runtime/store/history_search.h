// Finding messages by their words, for the host program's faces.
//
// Message texts, photo captions and photo file names are in a full-text
// index (runtime/store/search_index.h) that folds letter case and diacritics:
// "cafe" finds "Café". The query is SQLite FTS5's language: words (all must
// occur), "a phrase", a prefix* , OR, NOT, NEAR(...). A query the language
// does not accept gets an error in words, never an exception.
//
// Results come newest first, in the order the events were stored (which is
// time order except for events stored late, such as a message fetched after
// newer ones), a page at a time: the next page continues before the last
// hit's event.
//
// Thread safety: may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/types.h"

namespace runtime {

// Who wrote a message: the user (own), or someone else: the contact in its
// private conversation, and whoever has userId in a room.
struct SearchAuthor {
    bool own = false;
    MCONTACT contact = 0;  // others: messages of this contact's conversation from it
    std::string userId;    // others: messages in rooms with this author id (empty: none)
};

struct HistorySearch {
    std::string query;                     // FTS5 query text
    std::optional<MCONTACT> conversation;  // only this contact's (or room's) events
    std::optional<SearchAuthor> author;    // only this author's
    MEVENT before = 0;                     // the next page: hits before this event (0: newest)
    std::size_t count = 20;                // hits per page (1 to 1000)
    std::string markStart = "[";           // put around each matched word in the snippet
    std::string markEnd = "]";
    std::string ellipsis = "...";  // where the snippet cuts the text
    int snippetWords = 12;         // words in the snippet (1 to 64)
};

struct SearchHit {
    MEVENT event = 0;
    MCONTACT contact = 0;  // the conversation (a contact or a room's contact)
    std::string module;
    int type = kEventTypeMessage;
    uint32_t timestamp = 0;
    uint32_t flags = 0;   // kEventFlagSent: the user's own
    std::string userId;   // the author in a room; empty otherwise
    std::string snippet;  // the matching text around the match, marked
};

struct SearchResult {
    std::vector<SearchHit> hits;  // newest first
    bool more = false;            // a next page exists (before hits.back().event)
    std::string error;            // why the query was refused; empty on success
};

SearchResult searchHistory(const HistorySearch& search);

}  // namespace runtime
