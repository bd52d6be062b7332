// The browser face: a page served on 127.0.0.1 to whoever holds the token in
// its address, a second face of the same messenger beside (or instead of)
// the terminal. It follows the core's events like the terminal face does and
// forwards them to the page as server-sent events (event_feed.h); the page
// reads the state and history and acts through the JSON API (web_api.h).
//
// Threads: made, started and destroyed on one thread; the server's threads
// run the handlers. Destroying it stops the server (in-flight requests
// finish) before the core's events are left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/core_events.h"
#include "app/web/event_feed.h"
#include "app/web/photo_api.h"
#include "app/web/question_api.h"
#include "app/web/web_actions.h"
#include "runtime/web/local_web_server.h"

namespace app::web {

struct WebFaceOptions {
    std::optional<uint16_t> port;      // nothing: any free port
    std::filesystem::path pageFolder;  // the page's files (page_folder.h)
};

class WebFace {
  public:
    WebFace(CoreEvents& events, WebActions& actions, WebFaceOptions options);
    ~WebFace();
    WebFace(const WebFace&) = delete;
    WebFace& operator=(const WebFace&) = delete;

    // Listens; false when it cannot (error() says why).
    bool start();
    // "http://127.0.0.1:PORT/#token=…", to open in a browser.
    std::string address() const;
    std::string error() const;
    // Pages that follow the events now.
    std::size_t followers() { return feed_.followers(); }

  private:
    void route();

    WebActions& actions_;
    EventFeed feed_;
    QuestionApi questions_;  // a face for the questions while the face lives
    PhotoApi photos_;
    std::unique_ptr<runtime::web::LocalWebServer> server_;  // last: stopped first
};

// Offering to open the address in the desktop's browser, as the terminal
// offers to open a photo: only with a display, with xdg-open to start the
// browser and with a person at a terminal to say yes; otherwise the address
// is only printed. The asking and the opening are handed in, so that each
// face asks its own way and a test opens nothing.
struct DesktopHere {
    bool display = false;  // DISPLAY or WAYLAND_DISPLAY set
    bool xdgOpen = false;  // an executable xdg-open on the PATH
};
// This process's desktop, from its environment.
DesktopHere desktopHere();

struct AddressOffer {
    DesktopHere desktop;
    bool terminal = false;  // a person at a terminal can answer
    // Puts a yes/no question; `answered` gets the answer, now or later.
    std::function<void(const std::string& question, std::function<void(bool yes)> answered)> ask;
    // Opens the address; false when no browser could be started.
    std::function<bool(const std::string& address)> open;
    // A line for the person about what became of it.
    std::function<void(const std::string& line)> tell;
};
// Asks "Open it in the browser?" when all is there and opens the address on
// "yes"; false when it does not ask.
bool offerToOpen(const std::string& address, AddressOffer offer);

}  // namespace app::web
