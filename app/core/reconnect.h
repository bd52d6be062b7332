// Brings an account back online by itself after it dropped without the user
// asking: the service stopped answering, the network was down at login, or
// the session could not be renewed. The retry waits a growing delay
// (backoff.h) and tells its faces so (core_events.h: ReconnectPlanned). A refused login
// (wrong password, a confirmation the service wants) is never retried, going
// offline by hand stops the retries, and a successful login starts the
// delays from the beginning again. "Online" typed while the session the user
// just took offline is still ending (the plug-in ignores it then) is carried
// out once that session has ended.
//
// The plug-in only reports what happened (status and login acknowledgements);
// the decision to try again is the messenger's.
//
// Thread safety: every member may be called from any thread. The user's own
// status requests go through requestStatus(), which runs them under the same
// lock as a retry, so that a retry never overtakes "offline" typed at the
// same moment.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/backoff.h"
#include "app/core/core_events.h"
#include "app/core/scheduler.h"
#include "host/acks.h"
#include "host/types.h"
#include "runtime/base/subscription.h"

namespace app {

class Reconnector {
  public:
    // Sets the account of the module online (a retry).
    using GoOnline = std::function<void(const std::string& module)>;
    // A number from 0 up to 1 that places a delay within its jitter band.
    using Spread = std::function<double()>;

    // Waits through `scheduler`, which must outlive this object or be
    // stopped before it is destroyed.
    Reconnector(CoreEvents& events, Scheduler& scheduler, BackoffPolicy policy, GoOnline goOnline,
                Spread spread = randomSpread());
    ~Reconnector();
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // The user sets the account online or offline (or removes it, as
    // offline): `change` does it. Online: a later drop is retried; offline:
    // a pending retry is cancelled and none follows. True when it cancelled
    // a retry that waited.
    bool requestStatus(const std::string& module, int status, const std::function<void()>& change);
    // No more retries from now on (the program ends).
    void stop();
    // The user asked for the account online, not since for offline, and no
    // login was refused: it is online, on its way or waiting for a retry.
    bool wantsOnline(const std::string& module);

    // Called for every acknowledgement (subscribed by the constructor).
    void onAck(const Ack& ack);

    static Spread randomSpread();

  private:
    struct Account {
        bool wanted = false;      // the user asked for online and not since for offline
        bool refused = false;     // the login now under way was refused
        bool connected = false;   // online at least once since the user asked
        bool pending = false;     // a retry waits
        int attempt = 0;          // retries since the last successful login
        uint64_t generation = 0;  // a retry of an older generation is stale
        // The user asked for offline and the account's offline status has
        // not come yet; it may come after the user asked for online again.
        bool stopAsked = false;
        // A session began (connecting or online) since the user last asked
        // for online: the request was carried out.
        bool startedSinceAsked = false;
        int lastStatus = kStatusOffline;  // as the acknowledgements told
    };

    void onStatus(const std::string& module, int status);
    void retry(const std::string& module, uint64_t generation);
    // Schedules the next try; gives the plan to tell. mutex_ held.
    ReconnectPlanned scheduleLocked(const std::string& module, Account& account);
    // Schedules a try at once, outside the acknowledgement that asked for
    // it; gives the plan to tell. mutex_ held.
    ReconnectPlanned resumeLocked(const std::string& module, Account& account);

    CoreEvents& events_;
    Scheduler& scheduler_;
    const BackoffPolicy policy_;
    const GoOnline goOnline_;
    const Spread spread_;

    std::mutex statusMutex_;  // held while a status request or a retry runs
    std::mutex mutex_;        // guards the members below
    std::map<std::string, Account> accounts_;
    bool stopped_ = false;

    runtime::Subscription acks_;  // last: released first
};

}  // namespace app
