// The contact list of a profile: handles, owning module, on-list flag.
//
// Every contact is cached in memory (loaded at open); reads never touch
// SQLite. Changes go to the database first and then to the cache, under the
// database lock, so that all writers are ordered by that one lock.
//
// Handles come from the table's AUTOINCREMENT key: they start at 1, grow in
// creation order and are never reused, so a stale handle can never name a
// newer contact. 0 is the account itself and is never a contact.
//
// Thread safety: all members may be called from any thread. Lock order:
// database lock, then this store's lock.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/types.h"
#include "runtime/store/contact_writes.h"
#include "runtime/store/database.h"
#include "runtime/store/rw_mutex.h"

namespace runtime::store {

class ContactStore {
  public:
    ContactStore(Database& db, ContactWrites& writes) : db_(db), writes_(writes) {}

    // Fills the cache from the database; called once, before any other use.
    void load();

    // 0 when the handle space is exhausted. The new contact may be held
    // (ContactWrites) rather than written at once. Throws DbError.
    MCONTACT add(std::string_view module, bool temporary);
    bool exists(MCONTACT contact) const;
    bool isOnList(MCONTACT contact) const;
    // False for an unknown contact. Throws DbError.
    bool putOnList(MCONTACT contact);
    // Empty for an unknown contact; the text lives as long as the process.
    std::string_view module(MCONTACT contact) const;
    // The module's first contact with a handle above after; 0 at the end.
    MCONTACT next(std::string_view module, MCONTACT after) const;
    std::vector<MCONTACT> list(std::string_view module) const;

    // Deleting a contact is done in two steps by the caller, who holds the
    // database lock and a transaction around the first: delete the row
    // (events follow by cascade), then, once committed, forget it here.
    void deleteRowLocked(MCONTACT contact);
    void forget(MCONTACT contact);
    // Every contact of the module, the same way (an account's erasure).
    void deleteModuleRowsLocked(std::string_view module);

  private:
    struct Info {
        std::string_view module;  // interned
        bool onList = false;
    };

    Database& db_;
    ContactWrites& writes_;
    // The next handle; under the database lock. Handles are handed out here
    // (not by SQLite) so that a contact can be held before its row exists.
    uint64_t nextId_ = 1;
    mutable RwMutex mutex_;
    std::unordered_map<MCONTACT, Info> contacts_;
    // Per module, handles in ascending (creation) order.
    std::map<std::string, std::vector<MCONTACT>, std::less<>> byModule_;
};

}  // namespace runtime::store
