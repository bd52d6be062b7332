// Matches the texts the user sends with what becomes of them, and tells the
// faces (core_events.h): the acknowledgement of each send (SendOutcome), and
// every message stored in the history (MessageStored), the user's own ones
// matched with their sends first.
//
// The caller holds lockSends() from just before SendText until it has called
// expectSend with the sequence number, so that the message's acknowledgement
// (which may come from the send thread at any moment) always finds its
// record. On success the message goes into the history with the service's
// id before the acknowledgement returns, that is, before the account's next
// poll can fetch the same message back; when that poll stores it first (or
// at the same moment), the history keeps one event.
//
// Threads: acknowledgements and history events arrive on any thread; the
// events are published there.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "app/core/core_events.h"
#include "host/acks.h"
#include "host/history.h"
#include "runtime/base/subscription.h"
#include "runtime/store/history_admin.h"

namespace app {

class SendOutcomes;

class SentMessages {
  public:
    explicit SentMessages(CoreEvents& events);
    ~SentMessages();
    SentMessages(const SentMessages&) = delete;
    SentMessages& operator=(const SentMessages&) = delete;

    [[nodiscard]] std::unique_lock<std::mutex> lockSends() {
        return std::unique_lock<std::mutex>(sendMutex_);
    }
    // Call with lockSends() held.
    void expectSend(const std::string& module, int sequence, MCONTACT contact, std::string text,
                    uint32_t time);
    // True while a sent text waits for its acknowledgement.
    bool sendsPending() {
        std::lock_guard<std::mutex> lock(sendMutex_);
        return !pending_.empty();
    }

    // From now on failed sends are kept, and own messages the service gives
    // back are matched, through `outcomes` (nullptr: neither).
    void keepOutcomesIn(SendOutcomes* outcomes) { outcomes_ = outcomes; }

  private:
    struct PendingSend {
        MCONTACT contact = 0;
        std::string text;
        uint32_t time = 0;
        bool arrived = false;  // the service gave it back before its acknowledgement
    };

    void onMessageAck(const Ack& ack);
    void onEventAdded(const StoredEvent& event);
    void onOwnMessageArrived(const StoredEvent& event);

    CoreEvents& events_;
    std::mutex sendMutex_;
    std::map<std::pair<std::string, int>, PendingSend> pending_;  // under sendMutex_
    std::atomic<SendOutcomes*> outcomes_ = nullptr;

    // Last: released first, so no callback runs into a half-destroyed object.
    runtime::Subscription acks_;
    runtime::EventSubscription stored_;
};

}  // namespace app
