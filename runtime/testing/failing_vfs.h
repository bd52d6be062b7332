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
// It wraps the VFS that was the default when it was made and becomes the
// default itself; its destructor puts the old default back. Files opened
// while it is alive go through it for their whole life, so it must outlive
// every connection opened meanwhile (close the profile first).
//
// Only one may be alive at a time. The switches are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>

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

    // From now on every write (and truncation) of a file fails.
    void failWrites(Fault fault);
    // From now on every sync fails.
    void failSyncs(Fault fault);
    // Writes and syncs work again.
    void recover();

    // Writes and syncs refused so far.
    uint64_t refusedWrites() const;
    uint64_t refusedSyncs() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace runtime::testing
