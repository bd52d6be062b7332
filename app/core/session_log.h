// What an account's session tells only its log, read back for the user: why
// a session dropped (the service stopped answering, and for how long), and
// when the friends list of a login has been read.
//
// The log is the one place where the plug-in says these things: its worker
// writes "<n> friends" once it has the list, then asks for the friends'
// names and states, then starts its first poll round (the runtime logs that
// request, on the same thread); and it writes "the server does not answer,
// going offline" before it reports the account offline. Requests are logged
// by the runtime with their outcome, which tells when the service last
// answered.
//
// Thread safety: every member may be called from any thread. The sink runs
// under the log's lock: onFriendsListed is called there, so it must neither
// write to the log nor wait for anything that may (hand the work on).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "runtime/log/sinks.h"

namespace app {

class SessionLog {
  public:
    // friendsListed: the friends list of the module's account has been read
    // with every friend's name and state.
    using FriendsListed = std::function<void(const std::string& module)>;

    explicit SessionLog(FriendsListed friendsListed);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // From now on, the module's next friends list is reported.
    void awaitFriendsList(const std::string& module);
    // No longer (the account went offline first).
    void forgetFriendsList(const std::string& module);

    // Why the module's session dropped by itself, in words ("no answer from
    // the service for 45 s"); empty when the log told nothing. Given once.
    std::string takeDropReason(const std::string& module);
    // The module's session is ending by itself: its drop reason is known.
    bool dropping(const std::string& module);

    // A line of the log (from the sink; tests call it with their own times).
    void onLogEntry(const runtime::log::Entry& entry);

  private:
    const FriendsListed friendsListed_;
    std::mutex mutex_;
    // Accounts whose friends list is awaited; the worker thread once it
    // wrote how many friends it has.
    std::map<std::string, std::optional<std::thread::id>> awaiting_;
    std::map<std::string, std::string> dropReasons_;
    // Since when requests get no answer; nothing while they do.
    std::optional<std::chrono::system_clock::time_point> silentSince_;
    runtime::log::SinkRegistration sink_;  // last: released first
};

}  // namespace app
