/*
 * Links failed sends to the outbox and tracks room texts, which get no acknowledgement.
 * roomTextHanded queues each typed room text under its module and log-escaped room id. A queued
 * text leaves when its echo arrives (ownMessageArrived) or when forgetRoomText drops it. It also
 * leaves when a refusal ack (roomSendRefused) or a plug-in log line (onLogEntry, reached through
 * RoomFailureSink) names its room; the oldest queued text is then kept in the outbox. A text
 * already being resent from the outbox is failed again through sendingNumber instead of being
 * added a second time.
 */
#include "app/core/send_outcomes.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/core/display_text.h"
#include "app/core/texts.h"

namespace app {
namespace {

// The plug-in's log line for a room text it could not send.
constexpr std::string_view kRoomFailurePrefix = "message to chat ";
// The log line is this prefix, the room id as the log escapes it, this middle, then the error.
constexpr std::string_view kRoomFailureMiddle = " was not sent: ";

// A room's texts waiting for their echo: a room whose texts all vanish
// (echoes never fetched) must not grow this without end.
constexpr std::size_t kMaxWaitingRoomTexts = 100;

// Forwards every log line; onLogEntry does the filtering.
class RoomFailureSink : public runtime::log::Sink {
  public:
    explicit RoomFailureSink(SendOutcomes& outcomes) : outcomes_(outcomes) {}
    void write(const runtime::log::Entry& entry) override { outcomes_.onLogEntry(entry); }

  private:
    SendOutcomes& outcomes_;
};

// For example, entry 7 gives " (kept in the outbox as #7; 'resend 7' sends it again)".
std::string keptNote(const OutboxEntry& entry) {
    const std::string number = std::to_string(entry.number);
    return " (kept in the outbox as #" + number + "; 'resend " + number + "' sends it again)";
}

std::string stillNote(const OutboxEntry& entry) {
    const std::string number = std::to_string(entry.number);
    return " (outbox #" + number + " stays; it is sent again when [" + entry.module +
           "] comes online, or by 'resend " + number + "')";
}

}  // namespace

// A suffix test: a reason ending in "no connection" is true, and any shorter reason, the empty one
// included, is false.
bool serviceMayHaveIt(std::string_view reason) {
    constexpr std::string_view kNoAnswer = "no connection";
    return reason.size() >= kNoAnswer.size() &&
           reason.substr(reason.size() - kNoAnswer.size()) == kNoAnswer;
}

SendOutcomes::SendOutcomes(CoreEvents& events, Outbox& outbox) : events_(events), outbox_(outbox) {
    // The sink holds a reference to this object; the destructor resets sink_ first so no log line
    // reaches a dying object.
    sink_ = runtime::log::addSink(std::make_shared<RoomFailureSink>(*this));
}

SendOutcomes::~SendOutcomes() {
    sink_.reset();
}

std::string SendOutcomes::keepFailed(const std::string& module, MCONTACT contact,
                                     const std::string& text, uint32_t time,
                                     const std::string& reason) {
    // A nonzero number means this very text is the entry now being resent: it fails again rather
    // than becoming a duplicate.
    if (const int again = outbox_.sendingNumber(module, contact, text))
        return outboxFailed(again, reason);
    // The number keptNote prints comes from the entry that add returns, not from this 0.
    OutboxEntry entry{0, module, contact, text, time, reason, serviceMayHaveIt(reason), {}, false};
    return keptNote(outbox_.add(std::move(entry)));
}

std::string SendOutcomes::keepRefused(const std::string& module, MCONTACT contact,
                                      const std::string& text, const std::string& reason) {
    return keepFailed(module, contact, text, nowSeconds(), reason);
}

std::string SendOutcomes::keepFailedPhoto(const std::string& module, MCONTACT contact,
                                          const std::string& file, const std::string& caption,
                                          const std::string& reason, bool mayHaveIt) {
    // Photos skip the resend check, and mayHaveIt comes from the caller rather than from the
    // reason.
    OutboxEntry entry{0, module, contact, caption, nowSeconds(), reason, mayHaveIt, file, false};
    return keptNote(outbox_.add(std::move(entry)));
}

std::string SendOutcomes::outboxSent(int number) {
    // Empty when sendSucceeded returns false.
    if (!outbox_.sendSucceeded(number))
        return {};
    return " (outbox #" + std::to_string(number) + " left the outbox)";
}

std::string SendOutcomes::outboxFailed(int number, const std::string& reason,
                                       std::optional<bool> mayHaveIt) {
    std::optional<OutboxEntry> entry =
        outbox_.sendFailed(number, reason, mayHaveIt.value_or(serviceMayHaveIt(reason)));
    return entry ? stillNote(*entry) : std::string();
}

bool SendOutcomes::delivered(const std::string& module, MCONTACT contact, const std::string& text) {
    const int number = outbox_.sendingNumber(module, contact, text);
    // 0 means no outbox entry is being sent with this text.
    if (number == 0 || !outbox_.sendSucceeded(number))
        return false;
    events_.publish(OutboxEntryLeft{module, number, OutboxEntryLeft::Why::Sent});
    return true;
}

void SendOutcomes::roomTextHanded(const std::string& module, const std::string& roomId,
                                  MCONTACT room, const std::string& title, const std::string& text,
                                  uint32_t time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is escaped here so the key matches the id as onLogEntry finds it in the log line.
    std::deque<RoomText>& waiting = roomTexts_[{module, runtime::log::escapeControl(roomId)}];
    waiting.push_back({room, title, text, time});
    // The 101st waiting text pushes out the oldest one.
    if (waiting.size() > kMaxWaitingRoomTexts)
        waiting.pop_front();
}

void SendOutcomes::forgetRoomText(const std::string& module, const std::string& roomId,
                                  const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = roomTexts_.find({module, runtime::log::escapeControl(roomId)});
    if (found == roomTexts_.end())
        return;
    std::deque<RoomText>& waiting = found->second;
    // The search runs from the newest, so of two equal texts the one handed last is dropped.
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
        if (it->text == text) {
            // std::next(it).base() is the forward iterator to the same element the reverse
            // iterator points at.
            waiting.erase(std::next(it).base());
            return;
        }
    }
}

std::string SendOutcomes::roomSendRefused(const std::string& module, MCONTACT room,
                                          const std::string& reason) {
    RoomText failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the first room queue in map order for this module whose oldest text is for this
        // contact; only each queue's front is compared.
        auto match = std::find_if(roomTexts_.begin(), roomTexts_.end(), [&](const auto& entry) {
            return entry.first.first == module && !entry.second.empty() &&
                   entry.second.front().room == room;
        });
        if (match == roomTexts_.end())
            return {};
        failed = std::move(match->second.front());
        match->second.pop_front();
    }
    // An empty reason is recorded as "unknown error".
    return keepRoomText(module, std::move(failed), reason.empty() ? "unknown error" : reason);
}

std::string SendOutcomes::keepRoomText(const std::string& module, RoomText failed,
                                       const std::string& reason) {
    if (const int again = outbox_.sendingNumber(module, failed.room, failed.text))
        return outboxFailed(again, reason);
    return keptNote(outbox_.add({0,
                                 module,
                                 failed.room,
                                 failed.text,
                                 failed.time,
                                 reason,
                                 serviceMayHaveIt(reason),
                                 {},
                                 false}));
}

bool SendOutcomes::ownMessageArrived(const StoredEvent& event) {
    // An outbox entry sent again: this is it (a room's echo, or the history
    // event of a confirmed send).
    const bool wasSentAgain = delivered(event.module, event.contact, event.record.text);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [key, waiting] : roomTexts_) {
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                // The first match across all rooms is removed, and the method returns before
                // takeArrived is tried.
                if (it->room == event.contact && it->text == event.record.text) {
                    waiting.erase(it);
                    return true;
                }
            }
        }
    }
    if (wasSentAgain)
        return true;
    // A text that failed earlier may still show up from the service; takeArrived removes the
    // matching outbox entry, and the event reports it as ArrivedAfterAll.
    std::optional<OutboxEntry> arrived = outbox_.takeArrived(event.contact, event.record.text);
    if (!arrived)
        return false;
    events_.publish(
        OutboxEntryLeft{arrived->module, arrived->number, OutboxEntryLeft::Why::ArrivedAfterAll});
    return true;
}

void SendOutcomes::onLogEntry(const runtime::log::Entry& entry) {
    std::string_view text = entry.text;
    // Any other log line is ignored.
    if (text.substr(0, kRoomFailurePrefix.size()) != kRoomFailurePrefix)
        return;
    text.remove_prefix(kRoomFailurePrefix.size());
    RoomText failed;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto match = roomTexts_.end();
        for (auto it = roomTexts_.begin(); it != roomTexts_.end(); ++it) {
            const std::string& id = it->first.second;
            // The tag must equal the module, and the id must be followed at once by the middle.
            // For example, id "ab" does not match "abc was not sent: x", because "c" stands where
            // the middle should start.
            if (it->first.first == entry.tag && !it->second.empty() &&
                text.substr(0, id.size()) == id &&
                text.substr(id.size(), kRoomFailureMiddle.size()) == kRoomFailureMiddle) {
                match = it;
                break;
            }
        }
        if (match == roomTexts_.end())
            return;
        // Everything after the middle is the error; an empty one becomes "unknown error" below.
        error = std::string(text.substr(match->first.second.size() + kRoomFailureMiddle.size()));
        failed = std::move(match->second.front());
        match->second.pop_front();
    }
    const std::string reason =
        "The message was not sent: " + (error.empty() ? std::string("unknown error") : error);
    // Title and room are copied before failed is moved into keepRoomText.
    const std::string title = failed.title;
    const MCONTACT room = failed.room;
    const std::string note = keepRoomText(entry.tag, std::move(failed), reason);
    SendOutcome failure;
    failure.module = entry.tag;
    failure.contact = room;
    failure.to = title;
    failure.room = true;
    failure.result = SendOutcome::Result::Failed;
    failure.reason = reason;
    failure.note = note;
    events_.publish(failure);
}

}  // namespace app
