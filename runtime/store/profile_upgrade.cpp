/*
 * Keeps one upgrade progress callback behind a mutex. The setter replaces it, and the getter hands
 * back a copy that can be run with the mutex released.
 */
#include "runtime/store/profile_upgrade.h"

#include <mutex>
#include <utility>

namespace runtime {
namespace {
std::mutex progressMutex;
UpgradeProgressCallback progressCallback;  // under progressMutex
}  // namespace

void setProfileUpgradeProgress(UpgradeProgressCallback callback) {
    std::lock_guard lock(progressMutex);
    progressCallback = std::move(callback);
}

}  // namespace runtime

namespace runtime::store {
UpgradeProgressCallback profileUpgradeProgress() {
    std::lock_guard lock(runtime::progressMutex);
    return runtime::progressCallback;
}
}  // namespace runtime::store
