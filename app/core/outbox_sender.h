// Empties an account's outbox by itself when the account comes online: its
// entries are sent again in their order, one at a time (the next once the
// outcome of the last is known), each once per session; one that fails again
// stays, with the new reason, until the account comes online the next time
// or the user types 'resend'.
//
// Nothing is sent before the account's first poll round is over (told by its
// log, first_poll_round.h; never a guess of how long it takes): an entry
// the service may have already (its send got no answer, or it was being sent
// when the session or the program ended) must not be sent twice, and in that
// round the service gives such a message back as the user's own, which takes
// it out of the outbox (send_outcomes.h); the round also opens the account's
// chat rooms, which take no text before. A photo the service may have is
// never sent again by itself: its echo cannot be matched, so 'resend' is
// left to the user.
//
// Thread safety: every member may be called from any thread. Sends run as
// scheduler tasks, never inside an acknowledgement or a log sink.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/core/core_events.h"
#include "app/core/first_poll_round.h"
#include "app/core/outbox.h"
#include "app/core/scheduler.h"
#include "host/acks.h"
#include "runtime/base/subscription.h"

namespace app {

class OutboxSender {
  public:
    // Hands an entry (already marked as being sent) to its account. When
    // nothing was handed over it must end the send (Outbox::sendFailed).
    using Send = std::function<void(const OutboxEntry& entry)>;

    // Waits and sends through `scheduler`, which must outlive this object or
    // be stopped before it is destroyed. Takes the outbox's SendEnded.
    OutboxSender(Outbox& outbox, CoreEvents& events, Scheduler& scheduler, Send send);
    ~OutboxSender();
    OutboxSender(const OutboxSender&) = delete;
    OutboxSender& operator=(const OutboxSender&) = delete;

    // Status changes of the accounts (subscribed by the constructor).
    void onAck(const Ack& ack);
    void accountOnline(const std::string& module);
    void accountOffline(const std::string& module);
    // The account's first poll round is over (from its log; tests call it).
    void firstRoundOver(const std::string& module);
    // Drops entry `number` for good, as the person asked (any face): every
    // face hears of it as OutboxEntryLeft (Discarded). Refused while it is
    // being sent, by the outbox's own flag that sending sets, so that an
    // entry is never both discarded and sent.
    Outbox::Discard discard(int number);
    // True while some account's outbox waits for its round or is being sent.
    bool busy() const;
    // True while the account's outbox waits for the first poll round.
    bool waitsForRound(const std::string& module) const;

  private:
    struct Account {
        uint64_t session = 0;  // a task of an older session is stale
        bool online = false;
        bool roundWait = false;
        std::deque<int> queue;  // numbers still to send, in order
        int inFlight = 0;       // the number being sent now
    };

    void sendEnded(const OutboxEntry& entry);
    void roundOver(const std::string& module, uint64_t session);
    void sendNext(const std::string& module, uint64_t session);

    Outbox& outbox_;
    CoreEvents& events_;
    Scheduler& scheduler_;
    const Send send_;

    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;

    FirstPollRound firstRound_;   // calls back into this object: released before it
    runtime::Subscription acks_;  // last: released first
};

}  // namespace app
