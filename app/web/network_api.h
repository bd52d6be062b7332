// The host's network settings as a small page, through the same choices as
// the terminal's network commands (app/core/network_choice.h):
//   GET  /api/network    {caBundle, connectTo} as stored ("" when not set)
//   POST /api/network    {caBundle?, connectTo?}: each one given is chosen,
//                        "" or "-" forgets it, in that order; a refused one
//                        answers 400 {error, field} and stores nothing of
//                        its own (the page sends only what was edited)
// Thread safety: any thread.
#pragma once

#include "runtime/web/local_web_server.h"

namespace app::web {

using runtime::web::WebRequest;
using runtime::web::WebResponse;

WebResponse networkResponse();
WebResponse setNetworkResponse(const WebRequest& request);

// Adds the routes above.
void addNetworkRoutes(runtime::web::LocalWebServer& server);

}  // namespace app::web
