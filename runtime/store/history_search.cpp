// Search over event_search, joined to the events for the filters and for what
// a hit shows. The index hands out matches in rowid (event id) order, newest
// first, without sorting them: a page costs the same however many match.
#include "runtime/store/history_search.h"

#include <algorithm>
#include <limits>
#include <string>

#include "runtime/store/profile_state.h"

using runtime::store::DbError;
using runtime::store::OpenProfile;
using runtime::store::withProfile;

namespace runtime {
namespace {

// True for an empty text too, since all_of holds over no characters; only these four whitespace
// characters count as blank.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The optional clauses only add placeholders ?7 to ?9, so every number stays fixed and
// searchHistory binds just those the filters put in. A snippet column of -1 lets FTS5 choose the
// column.
std::string sqlFor(const HistorySearch& search) {
    std::string sql =
        "SELECT event_search.rowid, e.contact, e.module, e.type, e.timestamp, e.flags, "
        "e.user_id, snippet(event_search, -1, ?2, ?3, ?4, ?5) "
        "FROM event_search JOIN events e ON e.id = event_search.rowid "
        "WHERE event_search MATCH ?1 AND event_search.rowid < ?6 ";
    if (search.conversation)
        sql += "AND e.contact = ?7 ";
    if (search.author) {
        // Own messages carry the sent flag. Others' are unsent ones in the contact's private
        // conversation without a user id, or ones with the author's user id; ?9 <> '' keeps an
        // empty id from matching every message that has none.
        sql += search.author->own ? "AND (e.flags & 2) <> 0 "
                                  : "AND (e.flags & 2) = 0 AND ((e.contact = ?8 AND e.user_id = "
                                    "'') OR (?9 <> '' AND e.user_id = ?9)) ";
    }
    // One more row than a page is asked for (see ?10), so a surplus row shows that a next page
    // exists.
    sql += "ORDER BY event_search.rowid DESC LIMIT ?10";
    return sql;
}

}  // namespace

SearchResult searchHistory(const HistorySearch& search) {
    static_assert(kEventFlagSent == 2);
    if (isBlank(search.query))
        return SearchResult{{}, false, "nothing to search for: give one or more words"};
    // Sizes out of range are pulled in rather than refused: a count of 0 gives pages of 1, and
    // 5000 gives 1000.
    const std::size_t count = std::clamp<std::size_t>(search.count, 1, 1000);
    const int words = std::clamp(search.snippetWords, 1, 64);
    return withProfile(
        "searchHistory", SearchResult{{}, false, "no profile is open"}, [&](OpenProfile& profile) {
            try {
                // Events stored since the last catch-up are indexed first, so the newest ones are
                // found.
                profile.history.catchUpSearchIndex();
            } catch (const DbError& e) {
                // A disk that refuses writes: search what is indexed.
                store::logFailure("searchHistory",
                                  std::string("the newest events are not searchable: ") + e.what());
            }
            auto lock = profile.db->lockForReading();
            SearchResult result;
            try {
                auto q = profile.db->query(sqlFor(search));
                q.bindText(1, search.query)
                    .bindText(2, search.markStart)
                    .bindText(3, search.markEnd)
                    .bindText(4, search.ellipsis)
                    .bind(5, words)
                    .bind(6, search.before != 0 ? int64_t{search.before}
                                                : std::numeric_limits<int64_t>::max());
                if (search.conversation)
                    q.bind(7, *search.conversation);
                if (search.author && !search.author->own)
                    q.bind(8, search.author->contact).bindText(9, search.author->userId);
                // With count 20, up to 21 rows come back; the 21st row only sets more.
                q.bind(10, static_cast<int64_t>(count + 1));
                while (q.step()) {
                    // The surplus row is not returned; the next page asks for events before
                    // hits.back().event.
                    if (result.hits.size() == count) {
                        result.more = true;
                        break;
                    }
                    SearchHit hit;
                    hit.event = static_cast<MEVENT>(q.integer(0));
                    hit.contact = static_cast<MCONTACT>(q.integer(1));
                    hit.module = q.text(2);
                    hit.type = static_cast<int>(q.integer(3));
                    hit.timestamp = static_cast<uint32_t>(q.integer(4));
                    hit.flags = static_cast<uint32_t>(q.integer(5));
                    hit.userId = q.text(6);
                    hit.snippet = q.text(7);
                    result.hits.push_back(std::move(hit));
                }
            } catch (const DbError& e) {
                // The query language's own errors ("fts5: syntax error near
                // ..."); a failing database goes on to withProfile's report.
                if ((e.code() & 0xff) != SQLITE_ERROR)
                    throw;
                return SearchResult{{},
                                    false,
                                    std::string("the search is not understood (") + e.what() +
                                        "); put words with punctuation in double quotes"};
            }
            return result;
        });
}

}  // namespace runtime
