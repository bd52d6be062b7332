// Tells, from an account's log, when its first poll round after a login is
// over: the round in which the service gives back what it has already (a
// message whose send got no answer shows up there as the user's own).
//
// The plug-in's worker reads the friends list (it writes "<n> friends", or
// "friends/get failed" when it could not), then runs its first poll round,
// waits the poll interval and runs the next, and so on; every round starts
// with the request for the conversation list, and a round that reloads the
// friends list starts with that request instead. The runtime logs each
// request, once it has its outcome, on the worker's thread. So a round
// that read the conversation list is over when the same thread logs the
// next round's first request. A round whose list request got no answer, or
// an answer naming an error ("api/messagesV2/getList failed"), read nothing:
// it does not count, the next one is waited for.
//
// Thread safety: every member may be called from any thread. The callback
// runs under the log's lock: it must neither write to the log nor wait for
// anything that may (hand the work on).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "runtime/log/sinks.h"

namespace app {

class FirstPollRound {
  public:
    using RoundOver = std::function<void(const std::string& module)>;

    explicit FirstPollRound(RoundOver roundOver);
    ~FirstPollRound();
    FirstPollRound(const FirstPollRound&) = delete;
    FirstPollRound& operator=(const FirstPollRound&) = delete;

    // The module's account has just come online: the end of its first poll
    // round is reported once. Call it before the worker reads the friends
    // list (from the online acknowledgement, which the worker reports first).
    void await(const std::string& module);
    // No longer (the account went offline).
    void forget(const std::string& module);

    // A line of the log (from the sink; tests call it themselves).
    void onLogEntry(const runtime::log::Entry& entry);

  private:
    struct Watch {
        std::optional<std::thread::id> worker;  // known once it wrote about friends
        bool listRead = false;                  // a round has read the conversation list
    };

    const RoundOver roundOver_;
    std::mutex mutex_;
    std::map<std::string, Watch> watches_;
    runtime::log::SinkRegistration sink_;  // last: released first
};

}  // namespace app
