/*
 * Reports, once per awaited module, when the account's first poll round that actually read the
 * conversation list has ended, judging only from log lines. A Forwarder sink registered at
 * construction hands every log entry to onLogEntry, which shares the watch map with await and
 * forget under one mutex. Lines tagged with a watched module fix the worker's thread and cancel a
 * list read that the service refused. "net" request lines from that thread then mark where one
 * round ends and the next begins. The callback runs after the mutex is released.
 */
#include "app/core/first_poll_round.h"

#include <memory>
#include <string_view>
#include <utility>

namespace app {
namespace {

// The plug-in's lines (tagged with the account's module).
constexpr std::string_view kFriendsCountSuffix = " friends";
// Matched as a prefix, so any detail after it still counts.
constexpr std::string_view kFriendsFailedPrefix = "friends/get failed";
constexpr std::string_view kListFailedPrefix = "api/messagesV2/getList failed";
// The runtime's request lines: "HTTP GET <address> -> <outcome>".
constexpr std::string_view kNetTag = "net";
constexpr std::string_view kOutcomeArrow = " -> ";
// The requests a round starts with.
constexpr std::string_view kListRequest = "/api/messagesV2/getList";
constexpr std::string_view kFriendsRequest = "/api/friends/get";

// Holds a plain reference, so it must stop receiving entries before its FirstPollRound is gone;
// the destructor unregisters it first.
class Forwarder : public runtime::log::Sink {
  public:
    explicit Forwarder(FirstPollRound& rounds) : rounds_(rounds) {}
    void write(const runtime::log::Entry& entry) override { rounds_.onLogEntry(entry); }

  private:
    FirstPollRound& rounds_;
};

// "12 friends" passes; " friends" (no digits) and "-3 friends" do not.
bool isFriendsCount(std::string_view text) {
    if (!text.ends_with(kFriendsCountSuffix))
        return false;
    text.remove_suffix(kFriendsCountSuffix.size());
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

FirstPollRound::FirstPollRound(RoundOver roundOver) : roundOver_(std::move(roundOver)) {
    sink_ = runtime::log::addSink(std::make_shared<Forwarder>(*this));
}

FirstPollRound::~FirstPollRound() {
    // Unregisters before mutex_ and watches_ are destroyed, so no entry reaches a half-destroyed
    // object.
    sink_.reset();
}

void FirstPollRound::await(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites any earlier watch, so a new login starts from an unknown worker.
    watches_[module] = Watch{};
}

void FirstPollRound::forget(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.erase(module);
}

void FirstPollRound::onLogEntry(const runtime::log::Entry& entry) {
    const std::string_view text = entry.text;
    const std::thread::id thread = std::this_thread::get_id();
    // Filled under the lock but reported after it, so the callback may call await or forget
    // without locking the non-recursive mutex twice.
    std::string over;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entry.tag != kNetTag) {
            auto it = watches_.find(entry.tag);
            if (it == watches_.end())
                return;
            Watch& watch = it->second;
            // Until a friends line fixes the worker, the module's other lines are ignored.
            if (!watch.worker) {
                if (isFriendsCount(text) || text.starts_with(kFriendsFailedPrefix))
                    watch.worker = thread;
            } else if (*watch.worker == thread && text.starts_with(kListFailedPrefix)) {
                watch.listRead = false;  // the service named an error instead of the list
            }
            return;
        }
        const auto arrow = text.find(kOutcomeArrow);
        if (arrow == std::string_view::npos)
            return;
        const std::string_view address = text.substr(0, arrow);
        const bool listRequest = address.ends_with(kListRequest);
        if (!listRequest && !address.ends_with(kFriendsRequest))
            return;
        for (auto it = watches_.begin(); it != watches_.end(); ++it) {
            Watch& watch = it->second;
            // An unset worker never equals a thread id, so watches still waiting for their friends
            // line are skipped.
            if (watch.worker != thread)
                continue;
            if (watch.listRead) {
                // The next round has begun: the one that read the list is over.
                over = it->first;
                // Safe only because the loop breaks right after the erase.
                watches_.erase(it);
            } else if (listRequest) {
                // A status code is an answer; an error it names comes next.
                const std::string_view outcome = text.substr(arrow + kOutcomeArrow.size());
                // "-> 200" sets it; an outcome that starts with a letter leaves the round
                // uncounted.
                watch.listRead =
                    !outcome.empty() && outcome.front() >= '0' && outcome.front() <= '9';
            }
            break;
        }
    }
    if (!over.empty() && roundOver_)
        roundOver_(over);
}

}  // namespace app
