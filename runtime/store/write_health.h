// Whether the profile can currently be written.
//
// A full disk or a failing one makes every write of the store fail, one after
// another (every setting, every received event). The user should hear of
// that once, not once per write, and hear again only after the disk had
// recovered and failed anew. A spell of failures starts at the first write
// that fails for lack of room or an I/O error, and ends at the first write
// that reaches the database file again.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace runtime::store {

class WriteHealth {
  public:
    // A write failed for want of room or an I/O error. True when it starts a
    // spell (the caller reports it); later failures are only counted.
    bool noteFailure();
    // A write reached the file. When it ends a spell, the number of writes
    // lost during it; else nothing (0).
    uint64_t noteSuccess();
    bool failing() const { return failing_; }

  private:
    std::atomic<bool> failing_{false};
    std::atomic<uint64_t> lost_{0};
};

// True for the error codes of a full disk and of I/O errors (including their
// extended forms), which say nothing about the data and may pass.
bool isDiskTrouble(int sqliteCode);

}  // namespace runtime::store
