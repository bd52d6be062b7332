/*
 * Builds the message notifier and folds a burst of waiting notifications into one. The bell is a
 * closure chosen once by whether output is a terminal, and makeMessageNotifier hands it, as a
 * TerminalBell, to the DesktopNotifier.
 */
#include "app/terminal/notifier.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "app/terminal/desktop_notifier.h"

namespace app {
namespace {

// A notification is a glance, not the message: longer lists are cut here.
constexpr std::size_t kMostNamesListed = 5;

}  // namespace

std::function<void()> terminalBellRinger(bool terminalOutput) {
    if (!terminalOutput)
        return [] {};
    return [] {
        const char bell = '\a';
        // The write's result is ignored: a bell that cannot be written is dropped, not retried.
        [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, &bell, 1);
    };
}

Notification summarise(std::span<const Notification> waiting) {
    if (waiting.size() == 1)
        return waiting.front();
    std::vector<std::string> names;
    // Titles are kept once each in first-seen order; e.g. five waiting from A, B, A, C, B give "5
    // new messages", "from A, B, C".
    for (const Notification& one : waiting) {
        if (std::find(names.begin(), names.end(), one.title) == names.end())
            names.push_back(one.title);
    }
    std::string from = "from ";
    for (std::size_t i = 0; i < names.size() && i < kMostNamesListed; ++i)
        from += (i > 0 ? ", " : "") + names[i];
    // With seven distinct names, five are listed and " and 2 more" is added.
    if (names.size() > kMostNamesListed)
        from += " and " + std::to_string(names.size() - kMostNamesListed) + " more";
    return {std::to_string(waiting.size()) + " new messages", from};
}

std::unique_ptr<Notifier> makeMessageNotifier(bool terminalOutput) {
    return std::make_unique<DesktopNotifier>(
        std::make_unique<TerminalBell>(terminalBellRinger(terminalOutput)));
}

}  // namespace app
