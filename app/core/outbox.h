// The outbox: messages and photos that could not be sent, kept in the profile
// folder until they are sent again (by the outbox sender when their account
// comes online, outbox_sender.h, or by 'resend') or show up on the service
// after all (a send whose answer was lost).
//
// An entry handed over again is marked "sending" until its outcome is known:
// it then leaves (sent) or stays with the new reason (failed again). On file
// it is kept as one the service may have, so that after a crash its echo is
// waited for before it is sent once more.
//
// A damaged outbox file never costs more than its damaged lines: the file is
// kept beside as "<file>.damaged", the readable messages stay, and the user
// is told. Problems reach the user through the Report callback.
//
// Thread safety: every member may be called from any thread; the callback is
// called without the outbox's lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/outbox_file.h"

namespace app {

class Outbox {
  public:
    using Report = std::function<void(const std::string& problem)>;
    explicit Outbox(Report report);

    // Reads the outbox kept in `file` and keeps it there from now on; an
    // empty path keeps it in memory only. Call before any other member.
    void open(const std::filesystem::path& file);

    // Keeps a failed message; gives it with the number it got.
    OutboxEntry add(OutboxEntry entry);
    std::optional<OutboxEntry> find(int number) const;
    bool remove(int number);

    // The person no longer wants entry `number` sent. Refused while it is
    // being sent (its outcome decides then), and when the file cannot be
    // written: an entry dropped in memory only would come back with the next
    // start and be sent after all.
    struct Discard {
        enum class Outcome { Discarded, NotThere, BeingSent, NotSaved };
        Outcome outcome = Outcome::NotThere;
        OutboxEntry entry;    // as it was; empty for NotThere
        std::string problem;  // NotSaved: why, in words
    };
    Discard discard(int number);
    // Removes and gives the oldest message to `contact` with `text` whose
    // send got no answer (the service may have it): it arrived after all.
    // Entries being sent are left to their own outcome.
    std::optional<OutboxEntry> takeArrived(MCONTACT contact, std::string_view text);
    // Removes every entry of the module (its account is removed); gives how
    // many there were.
    std::size_t removeModule(const std::string& module);
    // Oldest first.
    std::vector<OutboxEntry> entries() const;

    // Marks the entry as being sent and gives it; nothing when it is gone or
    // already being sent (so that no two callers send it).
    std::optional<OutboxEntry> beginSending(int number);
    // The oldest text entry being sent to `contact` with `text`; 0 for none.
    int sendingNumber(const std::string& module, MCONTACT contact, std::string_view text) const;
    // The entry being sent reached the service: it leaves the outbox.
    std::optional<OutboxEntry> sendSucceeded(int number);
    // The entry being sent failed again: it stays with the new reason.
    std::optional<OutboxEntry> sendFailed(int number, const std::string& reason, bool unanswered);
    // Sends of the module that never told their outcome (its session ended):
    // they stay as ones the service may have.
    void forgetSending(const std::string& module);

    // Called (without the outbox's lock) whenever a send that began ends.
    using SendEnded = std::function<void(const OutboxEntry& entry, bool sent)>;
    void setSendEnded(SendEnded sendEnded);

  private:
    // Ends the send of entry `number` (one being sent): `change` updates or
    // removes it under the lock and gives it as it ended; then the file is
    // saved and the send's end told. Nothing when no such send runs.
    std::optional<OutboxEntry> endSend(
        int number, bool sent,
        const std::function<OutboxEntry(std::vector<OutboxEntry>::iterator)>& change);
    // Writes the entries to the file; gives the problem in words, if any.
    std::string saveLocked() const;

    const Report report_;
    mutable std::mutex mutex_;
    std::filesystem::path file_;  // empty: memory only
    std::vector<OutboxEntry> entries_;
    int nextNumber_ = 1;
    SendEnded sendEnded_;
};

}  // namespace app
