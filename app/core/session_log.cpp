/*
 * Registers a log sink that hands every log entry to onLogEntry, which works under one mutex. It
 * tracks since when the runtime's requests have gone unanswered, and it turns the plug-in's
 * going-offline line into a drop reason for that module. It also marks a friends list as read,
 * either when the awaited module's count line is followed by a poll request logged on that same
 * thread, or at once on a failed friends request. The friendsListed callback runs only after the
 * mutex is released.
 */
#include "app/core/session_log.h"

#include <memory>
#include <string_view>
#include <utility>

#include "app/core/backoff.h"

namespace app {
namespace {

// The plug-in's lines (tagged with the account's module).
constexpr std::string_view kFriendsCountSuffix = " friends";
constexpr std::string_view kFriendsFailedPrefix = "friends/get failed";
constexpr std::string_view kNoAnswerDrop = "the server does not answer, going offline";
// The runtime's request lines: "HTTP GET <address> -> <outcome>".
constexpr std::string_view kNetTag = "net";
constexpr std::string_view kOutcomeArrow = " -> ";
constexpr std::string_view kPollRequest = "/api/messagesV2/getList";

// Holds only a reference, so the SessionLog must outlive the registration; the destructor resets
// sink_ before anything else goes.
class Forwarder : public runtime::log::Sink {
  public:
    explicit Forwarder(SessionLog& log) : log_(log) {}
    void write(const runtime::log::Entry& entry) override { log_.onLogEntry(entry); }

  private:
    SessionLog& log_;
};

// True only for "<digits> friends" with at least one digit: "12 friends" passes, while " friends"
// and "1x friends" do not.
bool isCount(std::string_view text) {
    if (!text.ends_with(kFriendsCountSuffix))
        return false;
    text.remove_suffix(kFriendsCountSuffix.size());
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

SessionLog::SessionLog(FriendsListed friendsListed) : friendsListed_(std::move(friendsListed)) {
    sink_ = runtime::log::addSink(std::make_shared<Forwarder>(*this));
}

SessionLog::~SessionLog() {
    sink_.reset();
}

void SessionLog::awaitFriendsList(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    // reset() drops a thread id left from an earlier login, so only a count line written after
    // this call can arm the poll match.
    awaiting_[module].reset();
}

void SessionLog::forgetFriendsList(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    awaiting_.erase(module);
}

std::string SessionLog::takeDropReason(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = dropReasons_.find(module);
    if (found == dropReasons_.end())
        return {};
    std::string reason = std::move(found->second);
    dropReasons_.erase(found);
    return reason;
}

bool SessionLog::dropping(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropReasons_.contains(module);
}

void SessionLog::onLogEntry(const runtime::log::Entry& entry) {
    const std::string_view text = entry.text;
    std::string listed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entry.tag == kNetTag) {
            const auto arrow = text.find(kOutcomeArrow);
            if (arrow == std::string_view::npos)
                return;
            const std::string_view outcome = text.substr(arrow + kOutcomeArrow.size());
            // A status code is an answer, whatever it says.
            const bool answered =
                !outcome.empty() && outcome.front() >= '0' && outcome.front() <= '9';
            // Only the first unanswered request sets the start, and any status code clears it:
            // failures at t and t+30 s followed by the drop line keep t as the start.
            if (answered)
                silentSince_.reset();
            else if (!silentSince_)
                silentSince_ = entry.time;
            // The first poll round's request: the friends are all in.
            if (text.substr(0, arrow).ends_with(kPollRequest)) {
                // The match goes by thread because the request line carries the runtime's tag, not
                // the module. A module still waiting for its count line holds no thread id, so it
                // never matches.
                for (auto it = awaiting_.begin(); it != awaiting_.end(); ++it) {
                    if (it->second == std::this_thread::get_id()) {
                        listed = it->first;
                        awaiting_.erase(it);
                        break;
                    }
                }
            }
        } else if (auto it = awaiting_.find(entry.tag); it != awaiting_.end()) {
            if (isCount(text)) {
                it->second = std::this_thread::get_id();
            } else if (text.starts_with(kFriendsFailedPrefix)) {
                listed = entry.tag;
                awaiting_.erase(it);
            }
        }
        // The duration runs from the first unanswered request to the drop line's own time; with no
        // silence on record, the reason has no duration.
        if (entry.tag != kNetTag && text == kNoAnswerDrop) {
            std::string reason = "no answer from the service";
            if (silentSince_) {
                const auto silent =
                    std::chrono::duration_cast<std::chrono::seconds>(entry.time - *silentSince_);
                reason += " for " + delayInWords(silent);
            }
            dropReasons_[entry.tag] = std::move(reason);
        }
    }
    // Called outside mutex_, so the callback may call this object's members without deadlocking on
    // it.
    if (!listed.empty() && friendsListed_)
        friendsListed_(listed);
}

}  // namespace app
