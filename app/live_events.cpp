#include "app/live_events.h"

#include <chrono>
#include <variant>

#include "app/photo_label.h"
#include "app/room_directory.h"
#include "app/send_outcomes.h"
#include "app/texts.h"
#include "host/contacts.h"
#include "host/utils.h"
#include "runtime/frame/host_call.h"
#include "runtime/store/profile.h"

namespace app {
namespace {

// How often the contact list is compared when nothing nudges the watcher.
constexpr std::chrono::milliseconds kContactTick{500};

std::string tag(const std::string& module) {
    return "[" + module + "] ";
}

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

LiveEvents::LiveEvents(Console& console) : console_(console) {
    compareContacts(true);
    watcher_ = std::thread([this] { watchContacts(); });
    acks_ = runtime::subscribeAcks([this](const Ack& ack) { onAck(ack); });
    events_ = runtime::subscribeEventAdded([this](const StoredEvent& e) { onEventAdded(e); });
}

LiveEvents::~LiveEvents() {
    acks_.reset();
    events_.reset();
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        stopping_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
}

void LiveEvents::expectSend(const std::string& module, int sequence, MCONTACT contact,
                            std::string text, uint32_t time) {
    pending_[{module, sequence}] = PendingSend{contact, std::move(text), time};
}

void LiveEvents::refreshContacts() {
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        nudged_ = true;
    }
    watchWake_.notify_all();
}

void LiveEvents::onAck(const Ack& ack) {
    switch (ack.type) {
        case AckType::Status: {
            auto* status = std::get_if<int64_t>(&ack.param);
            if (status)
                console_.print(tag(ack.module) + "status: " + statusWord(int(*status)));
            refreshContacts();
            break;
        }
        case AckType::Login:
            if (ack.result == AckResult::Failed) {
                auto* reason = std::get_if<int64_t>(&ack.param);
                console_.print(tag(ack.module) +
                               "login failed: " + loginFailureText(reason ? *reason : 0));
            }
            break;
        case AckType::Message:
            onMessageAck(ack);
            break;
        case AckType::File:
            break;
    }
}

void LiveEvents::onMessageAck(const Ack& ack) {
    PendingSend sent;
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        auto it = pending_.find({ack.module, static_cast<int>(ack.handle)});
        if (it != pending_.end()) {
            ours = true;
            sent = std::move(it->second);
            pending_.erase(it);
        }
    }
    if (!ours) {
        // Rooms confirm nothing, but a send refused at once still fails loudly.
        ContactView to = viewContact(ack.contact);
        if (ack.result != AckResult::Success && to.room) {
            SendOutcomes* outcomes = outcomes_;
            std::string note =
                outcomes ? outcomes->roomSendRefused(ack.module, ack.contact, ackText(ack.param))
                         : "";
            console_.print(tag(ack.module) + "message to " + to.name +
                           " failed: " + ackText(ack.param) + note);
        }
        return;
    }
    std::string what = tag(ack.module) + "message #" + std::to_string(ack.handle) + " to " +
                       viewContact(sent.contact).name + ": ";
    if (ack.result != AckResult::Success) {
        std::string reason = ackText(ack.param);
        if (reason.empty())
            reason = "unknown error";
        std::string note;
        if (sent.arrived) {
            note = " (but the service has it: it is in the history)";
        } else if (SendOutcomes* outcomes = outcomes_) {
            note = outcomes->keepFailed(ack.module, sent.contact, sent.text, sent.time, reason);
        }
        console_.print(what + "failed: " + reason + note);
        return;
    }
    // Into the history now, with the service's id, unless a poll already
    // fetched it back under that id.
    std::string serverId = ackText(ack.param);
    if (serverId.empty() || !findEventByServerId(ack.module, serverId)) {
        MEVENT event = runtime::addSentMessageEvent(sent.contact, sent.time, sent.text);
        if (event && !serverId.empty())
            runtime::setEventServerId(event, serverId);
    }
    console_.print(what + "sent");
}

void LiveEvents::onEventAdded(const StoredEvent& event) {
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    // Only the service's copy has its id when it is added.
    if (mine && event.type == kEventTypeMessage && !event.record.serverId.empty())
        onOwnMessageArrived(event);
    ContactView from = viewContact(event.contact);
    // Our own private messages show when sent; in a room, nothing confirms a
    // send, so our text shows when the service echoes it.
    if (mine && !from.room)
        return;
    std::string who = from.room ? roomSpeaker(event.contact, event.record.userId, mine) : from.name;
    std::string line = "[" + localTime(event.record.timestamp) + "] " + who + ": ";
    if (event.type == kEventTypeFile) {
        line += photoLabel(event);
    } else {
        line += event.record.text;
    }
    console_.print(line);
}

void LiveEvents::onOwnMessageArrived(const StoredEvent& event) {
    {
        // A send still waiting for its acknowledgement: the service has it.
        std::lock_guard<std::mutex> lock(sendMutex_);
        for (auto& [key, sent] : pending_) {
            if (key.first == event.module && sent.contact == event.contact && !sent.arrived &&
                sent.text == event.record.text) {
                sent.arrived = true;
                return;
            }
        }
    }
    if (SendOutcomes* outcomes = outcomes_)
        outcomes->ownMessageArrived(event);
}

void LiveEvents::watchContacts() {
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (!stopping_) {
        watchWake_.wait_for(lock, kContactTick, [this] { return stopping_ || nudged_; });
        if (stopping_)
            break;
        nudged_ = false;
        lock.unlock();
        compareContacts(false);
        lock.lock();
    }
}

void LiveEvents::compareContacts(bool quiet) {
    std::map<MCONTACT, ContactView> now;
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        for (ContactView& view : listContactViews(account.module))
            now[view.handle] = view;
    }
    if (!quiet) {
        for (const auto& [handle, view] : now) {
            auto before = known_.find(handle);
            std::string who =
                tag(view.module) + "contact " + view.name + " (#" + std::to_string(handle) + ")";
            std::string state = view.room ? "chat room" : view.online ? "online" : "offline";
            if (before == known_.end()) {
                console_.print(who + " added, " + state);
                continue;
            }
            if (!view.room && before->second.name != view.name) {  // rooms: room_events.h
                console_.print(tag(view.module) + "contact #" + std::to_string(handle) +
                               " is now called " + view.name);
            }
            if (!view.room && before->second.online != view.online) {
                console_.print(who + " is now " + state);
            }
        }
        for (const auto& [handle, view] : known_) {
            if (!now.count(handle)) {
                console_.print(tag(view.module) + "contact " + view.name + " (#" +
                               std::to_string(handle) + ") removed");
            }
        }
    }
    known_.swap(now);
}

}  // namespace app
