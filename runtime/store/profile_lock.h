// The process-exclusive lock of a profile folder: flock on a lock file, taken
// without waiting, held until destruction. A second veltrana (or a second
// open in this process) on the same folder fails at once instead of sharing
// the database behind the first one's caches.
//
// Ownership: owns the lock file's descriptor. Not thread-safe by itself; the
// profile opens and closes it under its exclusive lock.
#pragma once

#include <filesystem>

namespace runtime::store {

class ProfileLock {
  public:
    // Throws ProfileError when the folder is in use or the lock file cannot
    // be created.
    explicit ProfileLock(const std::filesystem::path& folder);
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock();

  private:
    int fd_ = -1;
};

}  // namespace runtime::store
