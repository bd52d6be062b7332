/*
 * Follows direct message sends from expectSend to their acknowledgement. pending_ maps a module
 * and send sequence to the text. A message ack takes its entry and either stores the sent message
 * in history with the service's id, or reports the failure and hands the text to SendOutcomes. A
 * stored event of our own message that carries a server id marks a waiting send as arrived, or
 * else goes to SendOutcomes; every stored event is republished as MessageStored.
 */
#include "app/core/sent_messages.h"

#include <variant>

#include "app/core/contact_directory.h"
#include "app/core/send_outcomes.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"

namespace app {
namespace {

// Each of the three variant alternatives becomes text; anything else gives an empty string.
std::string ackText(const AckParam& param) {
    if (auto* wide = std::get_if<std::wstring>(&param))
        return wideToUtf8(*wide);
    if (auto* narrow = std::get_if<std::string>(&param))
        return *narrow;
    if (auto* number = std::get_if<int64_t>(&param))
        return std::to_string(*number);
    return {};
}

}  // namespace

SentMessages::SentMessages(CoreEvents& events) : events_(events) {
    acks_ = runtime::subscribeAcks([this](const Ack& ack) {
        if (ack.type == AckType::Message)
            onMessageAck(ack);
    });
    stored_ = runtime::subscribeEventAdded([this](const StoredEvent& e) { onEventAdded(e); });
}

SentMessages::~SentMessages() {
    // Both subscriptions capture this, so they end before any other member is destroyed.
    acks_.reset();
    stored_.reset();
}

void SentMessages::expectSend(const std::string& module, int sequence, MCONTACT contact,
                              std::string text, uint32_t time) {
    pending_[{module, sequence}] = PendingSend{contact, std::move(text), time};
}

void SentMessages::onMessageAck(const Ack& ack) {
    PendingSend sent;
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        // The ack's handle is matched as the sequence that expectSend was given.
        auto it = pending_.find({ack.module, static_cast<int>(ack.handle)});
        if (it != pending_.end()) {
            ours = true;
            sent = std::move(it->second);
            pending_.erase(it);
        }
    }
    SendOutcome outcome;
    outcome.module = ack.module;
    if (!ours) {
        // Rooms confirm nothing, but a send refused at once still fails loudly.
        ContactView to = viewContact(ack.contact);
        // An unmatched success, or an unmatched failure for a contact that is no room, is not ours
        // to report.
        if (ack.result == AckResult::Success || !to.room)
            return;
        // outcomes_ is read once, so the null check and the call use the same pointer.
        SendOutcomes* outcomes = outcomes_;
        outcome.contact = ack.contact;
        outcome.to = to.name;
        outcome.room = true;
        outcome.result = SendOutcome::Result::Failed;
        outcome.reason = ackText(ack.param);
        outcome.note =
            outcomes ? outcomes->roomSendRefused(ack.module, ack.contact, outcome.reason) : "";
        events_.publish(outcome);
        return;
    }
    outcome.contact = sent.contact;
    outcome.to = viewContact(sent.contact).name;
    if (ack.result != AckResult::Success) {
        std::string reason = ackText(ack.param);
        if (reason.empty())
            reason = "unknown error";
        std::string note;
        // The service already shows the text, so it is not kept in the outbox; delivered only
        // clears an entry that was being resent with it.
        if (sent.arrived) {
            note = " (but the service has it: it is in the history)";
            if (SendOutcomes* outcomes = outcomes_)
                outcomes->delivered(ack.module, sent.contact, sent.text);
        } else if (SendOutcomes* outcomes = outcomes_) {
            note = outcomes->keepFailed(ack.module, sent.contact, sent.text, sent.time, reason);
        }
        outcome.result = SendOutcome::Result::Failed;
        outcome.reason = std::move(reason);
        outcome.note = std::move(note);
        events_.publish(outcome);
        return;
    }
    // Into the history now, with the service's id, in one step that stores
    // nothing when a poll already fetched it back under that id.
    runtime::addSentMessageEvent(sent.contact, sent.time, sent.text, ackText(ack.param));
    events_.publish(outcome);
    // A text sent again from the outbox leaves it (unless its history event did that).
    if (SendOutcomes* outcomes = outcomes_)
        outcomes->delivered(ack.module, sent.contact, sent.text);
}

void SentMessages::onEventAdded(const StoredEvent& event) {
    // Only sent messages of type message with a server id count as the service's copy of our own.
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    // Only the service's copy has its id when it is added.
    if (mine && event.type == kEventTypeMessage && !event.record.serverId.empty())
        onOwnMessageArrived(event);
    events_.publish(MessageStored{event});
}

void SentMessages::onOwnMessageArrived(const StoredEvent& event) {
    {
        // A send still waiting for its acknowledgement: the service has it.
        std::lock_guard<std::mutex> lock(sendMutex_);
        for (auto& [key, sent] : pending_) {
            if (key.first == event.module && sent.contact == event.contact && !sent.arrived &&
                sent.text == event.record.text) {
                // Only the first matching send is marked. A later copy of the same text finds it
                // already marked and goes to SendOutcomes.
                sent.arrived = true;
                return;
            }
        }
    }
    if (SendOutcomes* outcomes = outcomes_)
        outcomes->ownMessageArrived(event);
}

}  // namespace app
