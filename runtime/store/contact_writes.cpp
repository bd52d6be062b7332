/*
 * Collects contact creations, on-list flags and setting rows in one vector and registers itself
 * with the Database as a holder, so that the database writes them inside its flush transaction and
 * then clears them. Callers ask mayHoldLocked before each write and either hold it here or write
 * it themselves.
 */
#include "runtime/store/contact_writes.h"

namespace runtime::store {

ContactWrites::ContactWrites(Database& db) : db_(db) {
    db_.addHeldWrites(this);
}

ContactWrites::~ContactWrites() {
    db_.removeHeldWrites(this);
}

bool ContactWrites::mayHoldLocked() {
    // Holding is refused while writes are failing, once kMaxHeld writes wait, or while another
    // holder has writes; each case writes everything held first, so the caller's direct write
    // lands after them.
    if (!db_.health().failing() && held_.size() < kMaxHeld && !db_.holdsAnyBesides(this))
        return true;
    db_.flushHeldLocked();
    return false;
}

void ContactWrites::holdContactLocked(MCONTACT contact, std::string_view module, bool onList) {
    held_.push_back(Write{Write::Kind::Contact, contact, onList, std::string(module), {}, {}});
}

void ContactWrites::holdOnListLocked(MCONTACT contact) {
    held_.push_back(Write{Write::Kind::OnList, contact, true, {}, {}, {}});
}

void ContactWrites::holdSettingLocked(MCONTACT contact, std::string_view module,
                                      std::string_view key, const SettingValue& value) {
    held_.push_back(
        Write{Write::Kind::Setting, contact, false, std::string(module), std::string(key), value});
}

void ContactWrites::writeHeldLocked() {
    // Replayed in the order held, so a contact's insert precedes its on-list update and its
    // settings.
    for (const Write& write : held_) {
        switch (write.kind) {
            case Write::Kind::Contact:
                db_.query("INSERT INTO contacts(id, module, on_list) VALUES (?1, ?2, ?3)")
                    .bind(1, write.contact)
                    .bindText(2, write.module)
                    .bind(3, write.onList ? 1 : 0)
                    .run();
                break;
            case Write::Kind::OnList:
                db_.query("UPDATE contacts SET on_list = 1 WHERE id = ?1")
                    .bind(1, write.contact)
                    .run();
                break;
            case Write::Kind::Setting:
                writeSettingRowLocked(db_, write.contact, write.module, write.key, write.value,
                                      false);
                break;
        }
    }
}

void writeSettingRowLocked(Database& db, MCONTACT contact, std::string_view module,
                           std::string_view key, const SettingValue& value, bool sealed) {
    // An upsert: a setting written twice keeps one row, with the later kind, seal and value.
    auto q = db.query(
        "INSERT INTO settings(contact, module, key, kind, sealed, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(contact, module, key) DO UPDATE SET "
        "kind = excluded.kind, sealed = excluded.sealed, value = excluded.value");
    q.bind(1, contact).bindText(2, module).bindText(3, key).bind(4, static_cast<int>(value.kind));
    // Text kinds and sealed values are stored as bytes in value; other kinds store their number.
    // Held settings always pass sealed as false.
    if (sealed || isText(value.kind)) {
        q.bind(5, sealed ? 1 : 0).bindBlob(6, value.text);
    } else {
        q.bind(5, 0).bind(6, value.number);
    }
    q.run();
}

}  // namespace runtime::store
