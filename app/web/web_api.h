// The browser face's JSON API under /api/, as plain functions from a request
// to an answer, so that each is tested without a server:
//   GET  /api/state                       stateJson (state_json.h)
//   GET  /api/history/:contact?before=T:ID&count=N
//                                         a page of the conversation, the
//                                         newest without "before"
//   POST /api/send    {contact, text}     hands the text to its account
//   POST /api/read    {contact, from?}    marks the conversation read, from
//                                         position "T:ID" on when given
//   POST /api/account/:name/status {online}
// A request the API cannot take gets 400 (404 for an unknown contact or
// account) and {error} in words.
//
// Thread safety: any thread (the actions serialise themselves).
#pragma once

#include "app/web/web_actions.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

// The most events one history page may ask for.
inline constexpr int kMostEventsPerPage = 200;
inline constexpr int kDefaultEventsPerPage = 50;

WebResponse stateResponse(WebActions& actions);
WebResponse historyResponse(const WebRequest& request);
WebResponse sendResponse(const WebRequest& request, WebActions& actions);
WebResponse readResponse(const WebRequest& request);
WebResponse accountStatusResponse(const WebRequest& request, WebActions& actions);

// {error} with the status.
WebResponse errorResponse(int status, std::string_view problem);

}  // namespace app::web
