/*
 * Serves the browser face from a local web server and decides whether to offer opening its address
 * in the desktop's browser. The constructor starts following the core's events, makes the server
 * and registers every route on it; each route hands the request and the shared actions to an API
 * function. start() must follow construction before address() means anything. offerToOpen only
 * asks when the desktop and the person are there.
 */
#include "app/web/web_face.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "app/core/profile_folders.h"
#include "app/web/form_api.h"
#include "app/web/network_api.h"
#include "app/web/outbox_api.h"
#include "app/web/search_api.h"
#include "app/web/web_api.h"

namespace app::web {

// feed_ follows the core's events from here on; photos_ is given the profile's downloads and
// uploads folders.
WebFace::WebFace(CoreEvents& events, WebActions& actions, WebFaceOptions options)
    : actions_(actions),
      feed_(events),
      questions_(actions.questions()),
      photos_(events, actions, downloadsFolder(), uploadsFolder()) {
    runtime::web::WebServerOptions server;
    server.port = options.port;
    server.staticFolder = std::move(options.pageFolder);
    server_ = std::make_unique<runtime::web::LocalWebServer>(std::move(server));
    // Must come after server_ is made, since route() dereferences it.
    route();
}

WebFace::~WebFace() {
    // Stopped in the body so that handlers, which capture this, are done before any member is
    // destroyed.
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
    addFormRoutes(server, actions_);
    addNetworkRoutes(server);
    routeOutbox(server, actions_);
    routeSearch(server);
    questions_.route(server);
    // A stream whose first send fails is dropped and never added to the feed.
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

namespace {

bool setAndNotEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether `program` is an executable file in one of the PATH's folders, as
// posix_spawnp would find it.
bool onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    // With no PATH at all, the search falls back to these two folders.
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        const std::filesystem::path file =
            std::filesystem::path(folder.empty() ? "." : std::string(folder)) /
            std::string(program);
        std::error_code ec;
        // The error_code keeps is_regular_file from throwing on an unreadable folder. The file
        // must also pass access() for execute.
        if (std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        // Past the colon, so "/a:/b" leaves "/b" for the next round.
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace

DesktopHere desktopHere() {
    return {setAndNotEmpty("DISPLAY") || setAndNotEmpty("WAYLAND_DISPLAY"), onPath("xdg-open")};
}

bool offerToOpen(const std::string& address, AddressOffer offer) {
    // tell is optional. Any other missing piece returns false without asking.
    if (!offer.desktop.display || !offer.desktop.xdgOpen || !offer.terminal || !offer.ask ||
        !offer.open)
        return false;
    auto open = std::move(offer.open);
    auto tell = std::move(offer.tell);
    offer.ask("Open it in the browser?",
              [address, open = std::move(open), tell = std::move(tell)](bool yes) {
                  if (!yes)
                      return;
                  // The address carries the token: it is told only where it was
                  // printed already, never in a line of its own here.
                  if (!open(address) && tell)
                      tell("no browser could be started; open the address above yourself");
              });
    return true;
}

}  // namespace app::web
