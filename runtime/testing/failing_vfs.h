// A SQLite VFS for tests that fails writes or syncs on demand, the way a full
// disk or a dying one does, so that the profile store meets the errors it
// must survive without any mock of the store itself.
//
//   runtime::testing::FailingVfs vfs;             // the default VFS from now on
//   runtime::openProfile(folder);                 // files opened through it
//   vfs.failWrites(FailingVfs::Fault::DiskFull);  // every write fails
//   ... exercise the store ...
//   vfs.recover();                                // the disk has room again
//
// A failure can also be partial, the way a disk fails in the middle of
// things: only the next N writes, or only writes to one file; and an open of
// one file can be refused, the way the system answers for a file the user
// may not read.
//
// It wraps the VFS that was the default when it was made and becomes the
// default itself; its destructor puts the old default back. Files opened
// while it is alive go through it for their whole life, so it must outlive
// every connection opened meanwhile (close the profile first).
//
// Only one may be alive at a time. The switches are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace runtime::testing {

class FailingVfs {
  public:
    // What a refused write or sync answers.
    enum class Fault {
        DiskFull,  // SQLITE_FULL
        IoError,   // SQLITE_IOERR_WRITE for writes, SQLITE_IOERR_FSYNC for syncs
    };

    FailingVfs();
    ~FailingVfs();
    FailingVfs(const FailingVfs&) = delete;
    FailingVfs& operator=(const FailingVfs&) = delete;

    // Which writes (and truncations) fail; by default every one.
    struct Writes {
        // Only this many, then writes work again by themselves.
        std::optional<uint64_t> next;
        // Only writes to a file whose name ends so ("-wal", "profile.db").
        std::string fileEndingWith;
    };

    // From now on the writes `which` names fail.
    void failWrites(Fault fault, Writes which = {});
    // From now on every sync fails.
    void failSyncs(Fault fault);
    // From now on opening a file whose name ends with `fileEnding` fails
    // as for a file the user may not read (SQLITE_CANTOPEN).
    void failOpens(std::string fileEnding);
    // Writes, syncs and opens work again.
    void recover();

    // Writes and syncs refused so far.
    uint64_t refusedWrites() const;
    uint64_t refusedSyncs() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace runtime::testing
