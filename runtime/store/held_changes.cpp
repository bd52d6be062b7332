#include "runtime/store/held_changes.h"

#include "runtime/store/profile_state.h"

namespace runtime {

void writeHeldChanges() {
    store::withProfile("writeHeldChanges", false, [](store::OpenProfile& profile) {
        // Taking the connection writes what is held first (or throws).
        auto lock = profile.db->lock();
        return true;
    });
}

}  // namespace runtime
