/*
 * Takes an exclusive flock on profile.lock in the profile folder without waiting, and keeps the
 * descriptor until destruction. Every failure becomes a ProfileError with the errno text.
 */
#include "runtime/store/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/store/profile.h"

namespace runtime::store {

ProfileLock::ProfileLock(const std::filesystem::path& folder) {
    auto file = folder / "profile.lock";
    // O_CLOEXEC keeps the descriptor, and so the lock, out of child processes; 0600 applies only
    // when the file is created.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw ProfileError("Cannot open the profile " + folder.string() +
                           ": its lock file cannot be created (" + std::strerror(errno) + ").");
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it.
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) {
            throw ProfileError("The profile " + folder.string() +
                               " is in use by another running veltrana. Close that one first.");
        }
        throw ProfileError("Cannot lock the profile " + folder.string() + ": " +
                           std::strerror(error) + ".");
    }
}

ProfileLock::~ProfileLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace runtime::store
