// The outbox in the page: what waits there, and sending one again at once,
// through the same paths as the terminal's 'outbox' and 'resend':
//   GET  /api/outbox                     {entries: [...]} oldest first
//   POST /api/outbox/:number/resend      hands the entry to its account again
// What becomes of a resend follows as events ("send", "outboxLeft").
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

void routeOutbox(runtime::web::LocalWebServer& server, WebActions& actions);

}  // namespace app::web
