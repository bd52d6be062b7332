// The outbox: messages that could not be sent, kept in the profile folder
// until the user sends them again ('resend') or they show up on the service
// after all (a send whose answer was lost).
//
// A damaged outbox file never costs more than its damaged lines: the file is
// kept beside as "<file>.damaged", the readable messages stay, and the user
// is told. Problems reach the user through the Report callback.
//
// Thread safety: every member may be called from any thread; the callback is
// called without the outbox's lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outbox_file.h"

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
    // Removes and gives the oldest message to `contact` with `text` whose
    // send got no answer (the service may have it): it arrived after all.
    std::optional<OutboxEntry> takeArrived(MCONTACT contact, std::string_view text);
    // Oldest first.
    std::vector<OutboxEntry> entries() const;

  private:
    // Writes the entries to the file; gives the problem in words, if any.
    std::string saveLocked() const;

    const Report report_;
    mutable std::mutex mutex_;
    std::filesystem::path file_;  // empty: memory only
    std::vector<OutboxEntry> entries_;
    int nextNumber_ = 1;
};

}  // namespace app
