// Telling the user that a message arrived while they look elsewhere: the
// terminal's bell, or the desktop's notification (desktop_notifier.h).
//
// Thread safety: notify() is called from the accounts' threads and must
// return at once.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace app {

// Texts ready to show: cleaned of control characters (display_text.h).
struct Notification {
    std::string title;  // who wrote: "Elliot Reyes", "Weekend hike / Bruno"
    std::string body;   // what, possibly on several lines
    friend bool operator==(const Notification&, const Notification&) = default;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const Notification& notification) = 0;
};

// Rings the terminal's bell: `ring` makes it ring where the user sees it.
class TerminalBell : public Notifier {
  public:
    explicit TerminalBell(std::function<void()> ring) : ring_(std::move(ring)) {}
    void notify(const Notification&) override { ring_(); }

  private:
    std::function<void()> ring_;
};

// Writes BEL to standard output when it is a terminal; nothing otherwise
// (a script reading the output wants no stray bytes).
std::function<void()> terminalBellRinger(bool terminalOutput);

// Several messages that wait together are shown as one notification, so that
// a burst (the first poll after a login) does not flood the desktop:
// "3 new messages", "from Elliot Reyes, Weekend hike / Bruno". One is shown
// as it is. `waiting` is not empty.
Notification summarise(std::span<const Notification> waiting);

// The desktop's notifications when the session has a notification service,
// the bell otherwise.
std::unique_ptr<Notifier> makeMessageNotifier(bool terminalOutput);

}  // namespace app
