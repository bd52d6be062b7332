// The account and options pages, drawn by the page from the plug-in's dialog
// templates, and adding and removing accounts:
//   GET  /api/accounts/:name/page/:kind        the page's model as JSON
//                                              (page_form_json.h), kind
//                                              "account" or "options"
//   POST /api/accounts/:name/page/:kind/apply  {values: {"<box id>": text}}
//                                              the boxes the person edited
//   POST /api/accounts                         {name, displayName?}
//   POST /api/accounts/:name/remove            (the page asked first)
// Each request opens the page afresh (WebActions::withAccountPage): the GET
// shows what is stored now, and an apply types the edited boxes into a page
// that loaded the stored values, so that the boxes left alone keep theirs.
// An apply takes every text or none: a refused text answers 422 with
// {error, fields: [{id, error}]} and nothing is saved; a page that refuses
// its settings answers 409. Otherwise {applied: true, page: <the JSON>}.
//
// Thread safety: any thread (the actions serialise themselves).
#pragma once

#include "app/web/web_actions.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

WebResponse accountPageResponse(const WebRequest& request, WebActions& actions);
WebResponse applyAccountPageResponse(const WebRequest& request, WebActions& actions);
WebResponse addAccountResponse(const WebRequest& request, WebActions& actions);
WebResponse removeAccountResponse(const WebRequest& request, WebActions& actions);

// Adds the routes above.
void addFormRoutes(runtime::web::LocalWebServer& server, WebActions& actions);

}  // namespace app::web
