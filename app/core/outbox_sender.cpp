#include "app/core/outbox_sender.h"

#include <chrono>
#include <variant>

#include "host/types.h"
#include "runtime/acks/host_call.h"

namespace app {

OutboxSender::OutboxSender(Outbox& outbox, CoreEvents& events, Scheduler& scheduler, Send send)
    : outbox_(outbox),
      events_(events),
      scheduler_(scheduler),
      send_(std::move(send)),
      firstRound_([this](const std::string& module) { firstRoundOver(module); }) {
    outbox_.setSendEnded([this](const OutboxEntry& entry, bool) { sendEnded(entry); });
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
}

OutboxSender::~OutboxSender() {
    acks_.reset();
    outbox_.setSendEnded(nullptr);
}

void OutboxSender::onAck(const Ack& ack) {
    if (ack.type != AckType::Status)
        return;
    const auto* status = std::get_if<int64_t>(&ack.param);
    if (!status)
        return;
    if (*status == kStatusOnline)
        accountOnline(ack.module);
    else if (*status == kStatusOffline)
        accountOffline(ack.module);
}

void OutboxSender::accountOnline(const std::string& module) {
    // Sends of the last session that never told their outcome: the service
    // may have them.
    outbox_.forgetSending(module);
    OutboxWaitsForRound waiting{module, 0, 0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Account& account = accounts_[module];
        ++account.session;  // tasks of the last session are stale now
        account.online = true;
        account.inFlight = 0;
        account.queue.clear();
        int mayHaveIt = 0;
        for (const OutboxEntry& entry : outbox_.entries()) {
            if (entry.module != module)
                continue;
            if (entry.unanswered && entry.isPhoto())
                continue;  // left to 'resend'
            account.queue.push_back(entry.number);
            if (entry.unanswered && mayHaveIt == 0)
                mayHaveIt = entry.number;
        }
        if (account.queue.empty())
            return;
        // Always one round first: it brings back what the service has
        // already, and it opens the account's rooms, which take no text before.
        // Watched from here: the worker reports the account online before it
        // reads the friends list, the first line the watch needs.
        account.roundWait = true;
        firstRound_.await(module);
        waiting.entries = account.queue.size();
        waiting.mayHaveIt = mayHaveIt;
    }
    events_.publish(waiting);
}

void OutboxSender::accountOffline(const std::string& module) {
    firstRound_.forget(module);
    std::lock_guard<std::mutex> lock(mutex_);
    Account& account = accounts_[module];
    ++account.session;  // waiting tasks are stale now
    account.online = false;
    account.roundWait = false;
    account.queue.clear();
    account.inFlight = 0;
}

void OutboxSender::firstRoundOver(const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(module);
    if (it == accounts_.end() || !it->second.roundWait)
        return;
    const uint64_t session = it->second.session;
    // Never from here: this is told under the log's lock.
    scheduler_.after(std::chrono::milliseconds(0),
                     [this, module, session] { roundOver(module, session); });
}

Outbox::Discard OutboxSender::discard(int number) {
    Outbox::Discard discarded;
    {
        // Under the lock sendNext holds while it takes the next entry.
        std::lock_guard<std::mutex> lock(mutex_);
        discarded = outbox_.discard(number);
        if (discarded.outcome != Outbox::Discard::Outcome::Discarded)
            return discarded;
        auto it = accounts_.find(discarded.entry.module);
        if (it != accounts_.end())
            std::erase(it->second.queue, number);
    }
    events_.publish(
        OutboxEntryLeft{discarded.entry.module, number, OutboxEntryLeft::Why::Discarded});
    return discarded;
}

bool OutboxSender::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [module, account] : accounts_) {
        if (account.roundWait || account.inFlight != 0 || !account.queue.empty())
            return true;
    }
    return false;
}

bool OutboxSender::waitsForRound(const std::string& module) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(module);
    return it != accounts_.end() && it->second.roundWait;
}

void OutboxSender::roundOver(const std::string& module, uint64_t session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Account& account = accounts_[module];
        if (account.session != session)
            return;
        account.roundWait = false;
    }
    sendNext(module, session);
}

void OutboxSender::sendEnded(const OutboxEntry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(entry.module);
    if (it == accounts_.end() || it->second.inFlight != entry.number)
        return;
    it->second.inFlight = 0;
    const uint64_t session = it->second.session;
    const std::string module = entry.module;
    // Never from here: the outcome may be told inside an acknowledgement or
    // the log's lock.
    scheduler_.after(std::chrono::milliseconds(0),
                     [this, module, session] { sendNext(module, session); });
}

void OutboxSender::sendNext(const std::string& module, uint64_t session) {
    std::optional<OutboxEntry> entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Account& account = accounts_[module];
        if (account.session != session || !account.online || account.roundWait ||
            account.inFlight != 0)
            return;
        while (!entry && !account.queue.empty()) {
            const int number = account.queue.front();
            account.queue.pop_front();
            // Gone meanwhile (its echo came, 'resend' took it or it was
            // discarded).
            entry = outbox_.beginSending(number);
        }
        if (!entry)
            return;
        account.inFlight = entry->number;
    }
    send_(*entry);
}

}  // namespace app
