#include "runtime/store/write_health.h"

#include <sqlite3.h>

namespace runtime::store {

bool WriteHealth::noteFailure() {
    ++lost_;
    return !failing_.exchange(true);
}

uint64_t WriteHealth::noteSuccess() {
    // Cheap while healthy: one load, no write to shared memory.
    if (!failing_.load(std::memory_order_relaxed) || !failing_.exchange(false))
        return 0;
    return lost_.exchange(0);
}

bool isDiskTrouble(int sqliteCode) {
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

}  // namespace runtime::store
