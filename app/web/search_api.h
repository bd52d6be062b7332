// Search over the history in the page, with the same core call as the
// terminal's 'search' (message_search.h), and the conversation around a
// result:
//   GET /api/search?q=WORDS&in=CONTACT&from=WHO&before=EVENT&count=N
//       results newest first; `from` is "me", a contact's number, or in a
//       room (`in`) an author's user id; the next page passes the last
//       result's event as `before`. A query the store refuses gets 400 and
//       the store's words.
//   GET /api/history/:contact/around/:event?count=N
//       a page with the event about in its middle (404: not the contact's)
//   GET /api/history/:contact/after/:position?count=N
//       the page after position "T:ID", to read on towards the newest
// Snippets come as pieces {text, match}: the page marks the matches with
// elements of its own and sets every piece as text.
//
// Thread safety: any thread (reads the host's thread-safe stores).
#pragma once

#include "app/core/message_search.h"
#include "host/json.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

inline constexpr int kDefaultResultsPerPage = 20;
inline constexpr int kMostResultsPerPage = 100;

// {event, contact, conversation, room, time, author, mine, kind,
//  snippet: [{text, match}]}
JsonNode foundMessageJson(const FoundMessage& found);

runtime::web::WebResponse searchResponse(const runtime::web::WebRequest& request);
runtime::web::WebResponse historyAroundResponse(const runtime::web::WebRequest& request);
runtime::web::WebResponse historyAfterResponse(const runtime::web::WebRequest& request);

void routeSearch(runtime::web::LocalWebServer& server);

}  // namespace app::web
