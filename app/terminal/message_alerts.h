// What happens when a message from someone is shown live: in the
// conversation in focus (talk) it counts as read, its line being that
// conversation on screen; elsewhere the user is told through a notifier (the
// bell or a desktop notification), unless they turned that off.
//
// Thread safety: shown() runs on the accounts' threads; the setters on the
// command loop's thread; every member may be called at any time.
#pragma once

#include <atomic>
#include <string>

#include "app/terminal/notifier.h"
#include "host/history.h"
#include "host/types.h"

namespace app {

class MessageAlerts {
  public:
    // Tells nobody until useNotifier().
    MessageAlerts() = default;
    MessageAlerts(const MessageAlerts&) = delete;
    MessageAlerts& operator=(const MessageAlerts&) = delete;

    // The notifier must outlive this object's use (nullptr: none).
    void useNotifier(Notifier* notifier) { notifier_ = notifier; }
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    // The conversation in focus; 0 for none.
    void setFocus(MCONTACT contact) { focus_ = contact; }
    MCONTACT focus() const { return focus_; }

    // A message or photo from someone (never one's own, never a notice) is
    // about to be printed: `who` wrote it (in a room: "Weekend hike / Bruno"), `text`
    // is how its line showed it. Both are clean for the terminal already.
    void shown(const StoredEvent& event, const std::string& who, const std::string& text);

  private:
    std::atomic<Notifier*> notifier_ = nullptr;
    std::atomic<bool> enabled_ = false;
    std::atomic<MCONTACT> focus_ = 0;
};

}  // namespace app
