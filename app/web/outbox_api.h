// The outbox in the page: what waits there, and sending one again at once,
// through the same paths as the terminal's 'outbox' and 'resend':
//   GET  /api/outbox                     {entries: [...]} oldest first
//   POST /api/outbox/:number/resend      hands the entry to its account again
//   POST /api/outbox/:number/discard     drops the entry for good (the page
//                                        asks its person first); 409 with
//                                        words while it is being sent
// What becomes of a resend follows as events ("send", "outboxLeft"); a
// discard is told as "outboxLeft" (why "discarded") to every page.
//
// Thread safety: any thread (the actions serialise themselves).
#pragma once

#include "app/web/web_actions.h"
#include "host/json.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

// {number, account, contact, to, time, kind ("message" or "photo"), text,
// photo (its file name), reason, unanswered, sending, waitsForRound}; every
// outside text cleaned.
JsonNode outboxEntryJson(const OutboxView& view);

runtime::web::WebResponse outboxResponse(WebActions& actions);
// 404 with words for a number the outbox does not hold.
runtime::web::WebResponse resendResponse(const runtime::web::WebRequest& request,
                                         WebActions& actions);
// The same refusals; 409 with the messenger's words when it keeps the entry.
runtime::web::WebResponse discardResponse(const runtime::web::WebRequest& request,
                                          WebActions& actions);

void routeOutbox(runtime::web::LocalWebServer& server, WebActions& actions);

}  // namespace app::web
