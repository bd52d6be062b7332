#include "app/web/web_face.h"

#include "app/core/download_target.h"
#include "app/web/web_api.h"
#include "runtime/store/profile.h"

namespace app::web {

WebFace::WebFace(CoreEvents& events, WebActions& actions, WebFaceOptions options)
    : actions_(actions),
      feed_(events),
      photos_(events, actions, downloadsFolder(), runtime::profileFolder() / "uploads") {
    runtime::web::WebServerOptions server;
    server.port = options.port;
    server.staticFolder = std::move(options.pageFolder);
    server_ = std::make_unique<runtime::web::LocalWebServer>(std::move(server));
    route();
}

WebFace::~WebFace() {
    server_->stop();
}

void WebFace::route() {
    runtime::web::LocalWebServer& server = *server_;
    server.get("/api/state", [this](const WebRequest&) { return stateResponse(actions_); });
    server.get("/api/history/:contact",
               [](const WebRequest& request) { return historyResponse(request); });
    server.post("/api/send",
                [this](const WebRequest& request) { return sendResponse(request, actions_); });
    server.post("/api/read", [](const WebRequest& request) { return readResponse(request); });
    server.post("/api/account/:name/status", [this](const WebRequest& request) {
        return accountStatusResponse(request, actions_);
    });
    photos_.route(server);
    server.stream("/api/events", [this](std::shared_ptr<runtime::web::EventStream> stream) {
        // The first event tells the page that the stream is live: it reads the
        // state then, so that nothing told meanwhile is missed.
        if (stream->send("hello", "{}"))
            feed_.add(std::move(stream));
    });
}

bool WebFace::start() {
    return server_->start();
}

std::string WebFace::address() const {
    return server_->address();
}

std::string WebFace::error() const {
    return server_->error();
}

}  // namespace app::web
