// What becomes of a sent text or photo beyond its acknowledgement: a failed
// one goes into the outbox (outbox.h), and one whose send got no answer but
// that the service shows as the user's own message later leaves the outbox
// again. An outbox entry sent again leaves the outbox when it is sent, and
// stays with the new reason when it fails again.
//
// Rooms confirm nothing: the plug-in writes a failed room send to its log
// only ("message to chat <id> was not sent: <error>"). Texts typed into a
// room are therefore remembered here until their echo arrives or that log
// line names their room; a failure then takes the oldest text of that room.
//
// Thread safety: every member may be called from any thread. The log sink
// runs under the log's lock, so nothing done here writes to the log.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/core/core_events.h"
#include "app/core/outbox.h"
#include "host/history.h"
#include "runtime/log/sinks.h"

namespace app {

class SendOutcomes {
  public:
    SendOutcomes(CoreEvents& events, Outbox& outbox);
    ~SendOutcomes();
    SendOutcomes(const SendOutcomes&) = delete;
    SendOutcomes& operator=(const SendOutcomes&) = delete;

    // A message to a contact failed: keeps it in the outbox and gives the
    // words that end the failure line.
    std::string keepFailed(const std::string& module, MCONTACT contact, const std::string& text,
                           uint32_t time, const std::string& reason);
    // A text to a contact or a room that could not even be handed over (the
    // account or the room is offline): keeps it; gives the words that end the
    // failure line. An entry being sent again is failed again instead.
    std::string keepRefused(const std::string& module, MCONTACT contact, const std::string& text,
                            const std::string& reason);
    // A photo that was not sent; likewise. mayHaveIt: the service may have
    // posted it all the same.
    std::string keepFailedPhoto(const std::string& module, MCONTACT contact,
                                const std::string& file, const std::string& caption,
                                const std::string& reason, bool mayHaveIt = false);
    // An outbox entry being sent again reached the service (its number), or
    // failed again; each gives the words that end the line about it.
    std::string outboxSent(int number);
    // mayHaveIt: whether the service may have it all the same; unless given,
    // told by the reason.
    std::string outboxFailed(int number, const std::string& reason,
                             std::optional<bool> mayHaveIt = std::nullopt);
    // A text to a contact was sent (or the service showed it before its
    // failure): an outbox entry being sent with it leaves the outbox; false
    // when none was.
    bool delivered(const std::string& module, MCONTACT contact, const std::string& text);
    // A text typed into a room was handed to its account. roomId: the room's
    // id as its account knows it; title: as printed.
    void roomTextHanded(const std::string& module, const std::string& roomId, MCONTACT room,
                        const std::string& title, const std::string& text, uint32_t time);
    // The account took no text for the room after all.
    void forgetRoomText(const std::string& module, const std::string& roomId,
                        const std::string& text);
    // The account refused a room's text at once (offline): keeps the room's
    // oldest waiting text in the outbox; gives the words that end the line.
    std::string roomSendRefused(const std::string& module, MCONTACT room,
                                const std::string& reason);
    // A message of the user that the service gave back (a history event with
    // the service's id); false when nothing waited for it.
    bool ownMessageArrived(const StoredEvent& event);

    // A line of the log (from the sink).
    void onLogEntry(const runtime::log::Entry& entry);

  private:
    struct RoomText {
        MCONTACT room = 0;
        std::string title;
        std::string text;
        uint32_t time = 0;
    };
    // Key: module and the room's id as the log writes it.
    using RoomKey = std::pair<std::string, std::string>;

    // Keeps the oldest waiting text of the room in the outbox.
    std::string keepRoomText(const std::string& module, RoomText failed, const std::string& reason);

    CoreEvents& events_;
    Outbox& outbox_;
    std::mutex mutex_;
    std::map<RoomKey, std::deque<RoomText>> roomTexts_;
    runtime::log::SinkRegistration sink_;  // last: released first
};

// True when a failure reason says the service did not answer, so that it may
// have the message all the same.
bool serviceMayHaveIt(std::string_view reason);

}  // namespace app
