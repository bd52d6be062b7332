#include "app/terminal/event_lines.h"

#include <string>
#include <variant>

#include "app/core/backoff.h"
#include "app/core/display_text.h"

namespace app {
namespace {

std::string tag(const std::string& module) {
    return "[" + module + "] ";
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

EventLines::EventLines(Console& console, CoreEvents& events) : console_(console) {
    subscription_ = events.subscribe(
        [this](const CoreEvent& event) { std::visit([this](const auto& e) { show(e); }, event); });
}

void EventLines::show(const SendOutcome& outcome) {
    // No number: the user can do nothing with a send's sequence number.
    // A room's failure reads "message to Hike failed", as rooms confirm nothing.
    std::string line =
        tag(outcome.module) + "message to " + outcome.to + (outcome.room ? " " : ": ");
    if (outcome.result == SendOutcome::Result::Sent)
        line += "sent";
    else
        line += "failed: " + displayText(outcome.reason) + outcome.note;
    console_.print(line);
}

void EventLines::show(const OutboxEntryLeft& left) {
    const char* what = " was sent; it left the outbox";
    if (left.why == OutboxEntryLeft::Why::ArrivedAfterAll)
        what = " reached the service after all; it left the outbox";
    else if (left.why == OutboxEntryLeft::Why::Discarded)
        what = " was discarded; it is not sent";
    // Also the line 'discard' ends with: the page's discards show the same.
    console_.print("[" + displayText(left.module) + "] outbox #" + std::to_string(left.number) +
                   what);
}

void EventLines::show(const OutboxWaitsForRound& waiting) {
    std::string line = tag(waiting.module) +
                       "outbox: " + count(waiting.entries, "message", "messages") +
                       " to send after the first poll round";
    if (waiting.mayHaveIt != 0)
        line += ", which shows whether the service has #" + std::to_string(waiting.mayHaveIt) +
                " already";
    console_.print(line);
}

void EventLines::show(const ReconnectPlanned& plan) {
    switch (plan.plan) {
        case ReconnectPlanned::Plan::RetryIn:
            console_.print(tag(plan.module) + "reconnecting in " + delayInWords(plan.delay));
            break;
        case ReconnectPlanned::Plan::Cancelled:
            console_.print(tag(plan.module) + "reconnecting cancelled");
            break;
        case ReconnectPlanned::Plan::SessionEnded:
            console_.print(tag(plan.module) + "the last session has ended; going online");
            break;
        case ReconnectPlanned::Plan::LoginRefused:
            console_.print(tag(plan.module) +
                           "not reconnecting: the login was refused; go online again once it is "
                           "sorted out");
            break;
    }
}

void EventLines::show(const UserNotice& notice) {
    // An account's notice starts with its tag like every other line about it.
    if (!notice.module.empty())
        console_.print(tag(notice.module) + notice.text);
    else
        console_.print((notice.caption.empty() ? std::string() : notice.caption + ": ") +
                       notice.text);
}

void EventLines::show(const AccountListChanged& changed) {
    // The terminal's own command has said it already, and what the
    // messenger makes by itself (the demo's account) is its own business.
    if (changed.askedAt != AccountListChanged::AskedAt::Page)
        return;
    if (changed.change == AccountListChanged::Change::Added)
        console_.print(tag(changed.module) + "account \"" + changed.name +
                       "\" added in the browser");
    else
        console_.print(tag(changed.module) + "account removed in the browser");
}

}  // namespace app
