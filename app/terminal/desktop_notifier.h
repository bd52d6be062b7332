// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications on the session D-Bus), the one place that
// speaks D-Bus. When there is no session bus, no such service, or the service
// answers with an error, the notification goes to the fallback (the bell)
// instead: the service is never looked for in a loop, each notification
// simply tries it.
//
// Notifications wait in a queue for a thread of this object, so that the
// account threads that report messages never wait on the bus; the ones that
// wait together are shown as one (summarise in notifier.h). A body goes out
// with '&', '<' and '>' escaped when the service reads markup in bodies.
//
// Thread safety: notify() from any thread. Destroying the object drops what
// still waits and joins the thread, which may take until the call in
// progress has its answer or times out (a few seconds).
#pragma once

#include <memory>
#include <string>

#include "app/terminal/notifier.h"

namespace app {

class DesktopNotifier : public Notifier {
  public:
    // busAddress: a D-Bus address ("unix:path=..."); empty for the user's
    // session bus.
    explicit DesktopNotifier(std::unique_ptr<Notifier> fallback, std::string busAddress = {});
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    void notify(const Notification& notification) override;

  private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

// '&', '<' and '>' as markup entities.
std::string escapeMarkup(std::string_view text);

}  // namespace app
