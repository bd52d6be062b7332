#include "app/terminal/message_alerts.h"

#include "app/core/unread_counts.h"

namespace app {
namespace {

// A notification is a glance: a longer text is cut (on a character's
// boundary) and ends with an ellipsis.
constexpr std::size_t kLongestBody = 300;

std::string shortened(const std::string& text) {
    if (text.size() <= kLongestBody)
        return text;
    std::size_t end = kLongestBody;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "\u2026";
}

}  // namespace

void MessageAlerts::shown(const StoredEvent& event, const std::string& who,
                          const std::string& text) {
    if (event.contact == focus_) {
        markShownAsRead({&event, 1});
        return;
    }
    Notifier* notifier = notifier_;
    if (notifier && enabled_)
        notifier->notify({who, shortened(text)});
}

}  // namespace app
