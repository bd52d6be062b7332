/*
 * Decides when to set an account online again after it went offline on its own, driven by the
 * status and login acknowledgements that onAck receives through the subscription made in the
 * constructor. Per-module Account records, guarded by mutex_, track what the user wants and what
 * the plug-in last reported. Each scheduled retry carries its record's generation and is dropped
 * once the generation has moved on. Events are published after mutex_ is released, and
 * statusMutex_ keeps a user's status change and a retry's goOnline_ call from running at the same
 * time.
 */
#include "app/core/reconnect.h"

#include <memory>
#include <random>
#include <utility>
#include <variant>

#include "host/types.h"
#include "runtime/acks/host_call.h"

namespace app {

Reconnector::Reconnector(CoreEvents& events, Scheduler& scheduler, BackoffPolicy policy,
                         GoOnline goOnline, Spread spread)
    : events_(events),
      scheduler_(scheduler),
      policy_(policy),
      goOnline_(std::move(goOnline)),
      spread_(std::move(spread)) {
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
}

Reconnector::~Reconnector() {
    // Stopping first means an acknowledgement that arrives before the subscription is released
    // schedules nothing.
    stop();
    acks_.reset();
}

Reconnector::Spread Reconnector::randomSpread() {
    // The engine and its mutex sit behind shared_ptrs, so every copy of the returned function
    // draws from one engine, serialised by the lock; values lie in [0, 1).
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    auto mutex = std::make_shared<std::mutex>();
    return [engine, mutex] {
        std::lock_guard<std::mutex> lock(*mutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
    };
}

bool Reconnector::requestStatus(const std::string& module, int status,
                                const std::function<void()>& change) {
    // Held across change() as well, so a retry's goOnline_ cannot run between updating the record
    // and the plug-in receiving the user's status.
    std::lock_guard<std::mutex> statusLock(statusMutex_);
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Account& account = accounts_[module];
        ++account.generation;  // a retry still waiting is stale now
        // Only going offline while a retry waits counts as a cancellation; going online again just
        // makes that retry stale through the generation.
        cancelled = account.pending && status == kStatusOffline;
        account.pending = false;
        account.refused = false;
        account.wanted = status != kStatusOffline;
        if (account.wanted)
            account.startedSinceAsked = false;
        if (!account.wanted) {
            // An account already reported offline sends no further offline status, so there is
            // nothing to wait for and stopAsked stays false.
            account.stopAsked = account.lastStatus != kStatusOffline;
            account.attempt = 0;
            account.connected = false;
        }
    }
    if (cancelled)
        events_.publish(ReconnectPlanned{module, ReconnectPlanned::Plan::Cancelled, {}});
    change();
    return cancelled;
}

void Reconnector::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

bool Reconnector::wantsOnline(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(module);
    // An unknown module is not wanted online.
    return it != accounts_.end() && it->second.wanted && !it->second.refused;
}

void Reconnector::onAck(const Ack& ack) {
    if (ack.type == AckType::Login && ack.result != AckResult::Success) {
        const auto* reason = std::get_if<int64_t>(&ack.param);
        // A failure without an integer reason reads as 0; only Refused and NoCredentials are
        // marked, and other failures are left to the offline status that follows.
        const auto why = static_cast<LoginFailure>(reason ? *reason : 0);
        // Trying again cannot help these: the user has to act first.
        if (why == LoginFailure::Refused || why == LoginFailure::NoCredentials) {
            std::lock_guard<std::mutex> lock(mutex_);
            accounts_[ack.module].refused = true;
        }
        return;
    }
    if (ack.type == AckType::Status) {
        if (const auto* status = std::get_if<int64_t>(&ack.param))
            onStatus(ack.module, static_cast<int>(*status));
    }
}

void Reconnector::onStatus(const std::string& module, int status) {
    std::optional<ReconnectPlanned> plan;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        Account& account = accounts_[module];
        account.lastStatus = status;
        if (status != kStatusOffline)
            account.startedSinceAsked = true;
        // A successful login restarts the backoff at attempt 0.
        if (status == kStatusOnline) {
            account.attempt = 0;
            account.connected = true;
            account.refused = false;
            return;
        }
        // Connecting and other in-between states are only recorded.
        if (status != kStatusOffline)
            return;
        // For example: online, then the user types offline (stopAsked), then online before the
        // offline arrives (wanted, not started); this offline then resumes at once instead of
        // counting as a drop.
        if (std::exchange(account.stopAsked, false)) {
            // The offline the user asked for. An "online" typed since then,
            // while this session was still ending, started nothing: now it can.
            if (account.wanted && !account.startedSinceAsked && !account.pending)
                plan = resumeLocked(module, account);
        } else if (!account.wanted || account.pending) {
            // Offline that was not wanted, or with a retry already waiting, plans nothing new.
            return;
        } else if (account.refused) {
            // Said only when the user may not expect it: after a drop.
            if (account.connected || account.attempt > 0)
                plan = ReconnectPlanned{module, ReconnectPlanned::Plan::LoginRefused, {}};
            // Clearing wanted ends the retries until the user asks for online again.
            account.wanted = false;
            account.refused = false;
            account.connected = false;
            account.attempt = 0;
        } else {
            plan = scheduleLocked(module, account);
        }
    }
    if (plan)
        events_.publish(*plan);
}

void Reconnector::retry(const std::string& module, uint64_t generation) {
    std::lock_guard<std::mutex> statusLock(statusMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = accounts_.find(module);
        // A requestStatus or a newer schedule since this retry was queued has raised the
        // generation and made it stale.
        if (stopped_ || it == accounts_.end() || it->second.generation != generation ||
            !it->second.wanted)
            return;
        it->second.pending = false;
    }
    // Called without mutex_, so the acknowledgements it reports can take mutex_ in onStatus.
    goOnline_(module);
    // Going online reports "connecting" before it returns. When it did not
    // start (the last session still ending), the next try comes later.
    std::optional<ReconnectPlanned> plan;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Account& account = accounts_[module];
        if (!stopped_ && account.wanted && !account.refused && !account.pending &&
            account.lastStatus == kStatusOffline)
            plan = scheduleLocked(module, account);
    }
    if (plan)
        events_.publish(*plan);
}

ReconnectPlanned Reconnector::resumeLocked(const std::string& module, Account& account) {
    account.pending = true;
    const uint64_t generation = ++account.generation;
    // A zero delay runs the try on the scheduler, not inside the acknowledgement being handled; it
    // is not counted as an attempt, so the backoff does not advance.
    scheduler_.after(std::chrono::milliseconds(0),
                     [this, module, generation] { retry(module, generation); });
    return {module, ReconnectPlanned::Plan::SessionEnded, {}};
}

ReconnectPlanned Reconnector::scheduleLocked(const std::string& module, Account& account) {
    // The delay uses the attempt count before it is raised, so the first retry after a drop asks
    // the policy for attempt 0.
    const std::chrono::milliseconds delay = policy_.delay(account.attempt, spread_());
    ++account.attempt;
    account.pending = true;
    const uint64_t generation = ++account.generation;
    scheduler_.after(delay, [this, module, generation] { retry(module, generation); });
    return {module, ReconnectPlanned::Plan::RetryIn, delay};
}

}  // namespace app
