/*
 * Counts the commits of the open profile's database, read under its lock; withProfile gives the
 * default 0 when no profile is open.
 */
#include "runtime/testing/store_probe.h"

#include "runtime/store/profile_state.h"

namespace runtime::testing {

uint64_t profileCommits() {
    return store::withProfile("profileCommits", uint64_t{0}, [](store::OpenProfile& profile) {
        auto lock = profile.db->lockKeepingHeld();
        return profile.db->commits();
    });
}

}  // namespace runtime::testing
