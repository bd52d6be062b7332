/*
 * Keeps every contact in memory, mapping each handle to its interned module name and on-list flag,
 * with a per-module vector of handles kept in ascending order so that walks and removals can
 * binary-search. load fills both maps and the next handle from the database. add and putOnList
 * take the connection without writing held writes, ask ContactWrites whether their write may be
 * held, then hold it or write it at once, and update the cache under the store's own lock last.
 * Deleting is split: the caller deletes rows through the Locked functions inside its transaction,
 * then calls forget. Reads use only the cache under the shared lock.
 */
#include "runtime/store/contact_store.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "runtime/store/module_names.h"

namespace runtime::store {

void ContactStore::load() {
    {
        // AUTOINCREMENT's sequence remembers handles of deleted contacts too.
        auto q = db_.query(
            "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'contacts'), 0), "
            "COALESCE((SELECT MAX(id) FROM contacts), 0))");
        // The aggregate always yields one row; e.g. a sequence of 7 left by deleted contacts and a
        // largest live id of 5 give nextId_ 8.
        if (q.step())
            nextId_ = static_cast<uint64_t>(q.integer(0)) + 1;
    }
    std::unique_lock guard(mutex_);
    auto q = db_.query("SELECT id, module, on_list FROM contacts ORDER BY id");
    while (q.step()) {
        auto id = static_cast<MCONTACT>(q.integer(0));
        auto module = internModule(q.text(1));
        contacts_[id] = Info{module, q.integer(2) != 0};
        // Rows arrive ordered by id, so each module's vector comes out ascending, as next and
        // forget require.
        byModule_[std::string(module)].push_back(id);
    }
}

MCONTACT ContactStore::add(std::string_view module, bool temporary) {
    // Taken without writing what is held: mayHoldLocked decides whether it must be written first.
    auto dbGuard = db_.lockKeepingHeld();
    const bool hold = writes_.mayHoldLocked();
    // A write through must follow everything held; this returns at once when mayHoldLocked has
    // already written it.
    if (!hold)
        db_.flushHeldLocked();
    // nextId_ is 64-bit and may pass the handle type's range; then no handle is handed out and 0
    // reports it.
    if (nextId_ > std::numeric_limits<MCONTACT>::max())
        return 0;
    // Taken before the write: a handle whose write failed is never reused.
    auto contact = static_cast<MCONTACT>(nextId_++);
    // The held row reaches the file in the next flush; the cache below takes the contact now, so
    // readers see it either way.
    if (hold) {
        writes_.holdContactLocked(contact, module, !temporary);
    } else {
        db_.query("INSERT INTO contacts(id, module, on_list) VALUES (?1, ?2, ?3)")
            .bind(1, contact)
            .bindText(2, module)
            .bind(3, temporary ? 0 : 1)
            .run();
    }
    std::unique_lock guard(mutex_);
    contacts_[contact] = Info{internModule(module), !temporary};
    auto it = byModule_.find(module);
    if (it == byModule_.end())
        it = byModule_.emplace(std::string(module), std::vector<MCONTACT>{}).first;
    it->second.push_back(contact);  // the newest handle is the largest
    return contact;
}

bool ContactStore::exists(MCONTACT contact) const {
    std::shared_lock guard(mutex_);
    return contacts_.contains(contact);
}

bool ContactStore::isOnList(MCONTACT contact) const {
    std::shared_lock guard(mutex_);
    auto it = contacts_.find(contact);
    return it != contacts_.end() && it->second.onList;
}

bool ContactStore::putOnList(MCONTACT contact) {
    auto dbGuard = db_.lockKeepingHeld();
    const bool hold = writes_.mayHoldLocked();
    if (!hold)
        db_.flushHeldLocked();
    {
        // Writers are ordered by the database lock held above, so the state checked here cannot
        // change before the write.
        std::shared_lock guard(mutex_);
        auto it = contacts_.find(contact);
        if (it == contacts_.end())
            return false;
        if (it->second.onList)
            return true;
    }
    if (hold)
        writes_.holdOnListLocked(contact);
    else
        db_.query("UPDATE contacts SET on_list = 1 WHERE id = ?1").bind(1, contact).run();
    std::unique_lock guard(mutex_);
    contacts_[contact].onList = true;
    return true;
}

std::string_view ContactStore::module(MCONTACT contact) const {
    std::shared_lock guard(mutex_);
    auto it = contacts_.find(contact);
    return it == contacts_.end() ? std::string_view{} : it->second.module;
}

MCONTACT ContactStore::next(std::string_view module, MCONTACT after) const {
    std::shared_lock guard(mutex_);
    auto it = byModule_.find(module);
    if (it == byModule_.end())
        return 0;
    const auto& ids = it->second;
    // E.g. handles {3, 7, 9}: after 7 gives 9, after 9 gives 0, after 0 gives 3.
    auto at = std::upper_bound(ids.begin(), ids.end(), after);
    return at == ids.end() ? 0 : *at;
}

std::vector<MCONTACT> ContactStore::list(std::string_view module) const {
    std::shared_lock guard(mutex_);
    auto it = byModule_.find(module);
    return it == byModule_.end() ? std::vector<MCONTACT>{} : it->second;
}

void ContactStore::deleteRowLocked(MCONTACT contact) {
    db_.query("DELETE FROM contacts WHERE id = ?1").bind(1, contact).run();
}

void ContactStore::deleteModuleRowsLocked(std::string_view module) {
    db_.query("DELETE FROM contacts WHERE module = ?1").bindText(1, module).run();
}

void ContactStore::forget(MCONTACT contact) {
    std::unique_lock guard(mutex_);
    auto it = contacts_.find(contact);
    if (it == contacts_.end())
        return;
    auto ids = byModule_.find(it->second.module);
    if (ids != byModule_.end()) {
        // The vector is ascending, so the handle is found by binary search; a missing one is
        // skipped.
        auto at = std::lower_bound(ids->second.begin(), ids->second.end(), contact);
        if (at != ids->second.end() && *at == contact)
            ids->second.erase(at);
    }
    contacts_.erase(it);
}

}  // namespace runtime::store
