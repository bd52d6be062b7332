// What a script waits for: an account to come online (or to fail to), and
// the messenger to be idle; and, at the end, whether every account that was
// asked to go online ever did.
//
// The accounts' status and login acknowledgements are followed here; the
// caller gives the status an account has now. An account counts as online
// for a script once its login has also brought the friends list and their
// names, which come after the online status: the log tells (the account's
// "<n> friends" line, then the outcome of the first request for the
// conversation list, which is made only after the names).
//
// Thread safety: every member may be called from any thread; the waits block
// the calling thread (the command loop's) only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/acks.h"
#include "runtime/base/subscription.h"
#include "runtime/log/sinks.h"

namespace app {

class AccountWaits {
  public:
    AccountWaits();
    ~AccountWaits();
    AccountWaits(const AccountWaits&) = delete;
    AccountWaits& operator=(const AccountWaits&) = delete;

    // Called for every acknowledgement and log line (subscribed by the
    // constructor). The log's lines come under its lock: nothing here logs.
    void onAck(const Ack& ack);
    void onLogEntry(const runtime::log::Entry& entry);
    // The user asked for the account online (or, false, offline).
    void asked(const std::string& module, bool online);

    // Blocks until the account is online (nothing) or why not in words: its
    // login failed, it went offline, it is offline and not asked online (one
    // asked online waits for its reconnect), a question (a login
    // confirmation) waits for an answer the blocked command loop cannot read,
    // or `limit` passed. `status` gives the account's status now.
    std::optional<std::string> waitOnline(const std::string& module,
                                          const std::function<int()>& status,
                                          const std::function<bool()>& questionWaiting,
                                          std::chrono::seconds limit);
    // Blocks until idle() holds; false when `limit` passed first. idle() is
    // asked again at every acknowledgement and at least every 100 ms.
    bool waitIdle(const std::function<bool()>& idle, std::chrono::seconds limit);
    // Blocks until no account is connecting (status() of each, by module),
    // at most `limit`.
    void waitForLogins(const std::vector<std::string>& modules,
                       const std::function<int(const std::string&)>& status,
                       std::chrono::seconds limit);

    // The accounts asked to go online (and not since offline) that never were.
    std::vector<std::string> neverOnline() const;
    // Since the account was last asked online, a login failed for a reason
    // other than the connection: the service or the user refused it. (A
    // login cut short by quitting fails for want of a connection.)
    bool loginRefused(const std::string& module) const;

  private:
    struct Account {
        bool askedOnline = false;
        bool everOnline = false;
        uint64_t logins = 0;           // login failures so far
        std::string lastLoginFailure;  // in words
        bool loginRefused = false;     // a failure not for want of a connection
        bool friendsListed = false;    // in this session
        bool settled = false;          // friends and names loaded in this session
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Account> accounts_;

    runtime::Subscription acks_;
    runtime::log::SinkRegistration sink_;  // last: released first
};

}  // namespace app
