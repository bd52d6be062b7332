// The settings of a profile: a write-through cache over the settings table.
//
// Every setting is loaded at open, so a read (present or absent) is a hash
// lookup under a shared lock and never touches SQLite. A write goes to the
// database first, under the database lock, and updates the cache only once
// the database took it: a failed write changes nothing.
//
// Values under the protected keys ("Password", "AuthToken") are sealed with
// the profile's SecretBox before they reach the database; the cache keeps the
// clear value for readers. Text settings of contacts (protected ones apart)
// are also kept in a ContactIndex for findContacts().
//
// Thread safety: all members may be called from any thread; readers run in
// parallel. Lock order: database lock, then the contact store's lock (brief,
// released), then this store's lock.
#pragma once

#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/types.h"
#include "runtime/store/contact_index.h"
#include "runtime/store/contact_store.h"
#include "runtime/store/contact_writes.h"
#include "runtime/store/database.h"
#include "runtime/store/rw_mutex.h"
#include "runtime/store/secret_box.h"
#include "runtime/store/setting_value.h"

namespace runtime::store {

class SettingsStore {
  public:
    SettingsStore(Database& db, const SecretBox& secrets, const ContactStore& contacts,
                  ContactWrites& writes)
        : db_(db), secrets_(secrets), contacts_(contacts), writes_(writes) {}

    // Fills the cache from the database; called once, before any other use.
    // Throws std::runtime_error when a sealed value does not open.
    void load();

    // The number of an integer setting of exactly this kind.
    std::optional<uint32_t> readNumber(MCONTACT contact, std::string_view module,
                                       std::string_view key, SettingKind kind) const;
    // The UTF-8 text of a text setting of either text kind.
    std::optional<std::string> readText(MCONTACT contact, std::string_view module,
                                        std::string_view key) const;
    bool has(MCONTACT contact, std::string_view module, std::string_view key) const;
    std::vector<MCONTACT> findContacts(std::string_view module, std::string_view key,
                                       std::string_view value) const;

    enum class WriteOutcome { NoContact, Unchanged, Written };
    // NoContact (nothing written) when the contact does not exist; Unchanged
    // when it already had this value. A contact's setting may be held
    // (ContactWrites) rather than written at once. Throws DbError.
    WriteOutcome write(MCONTACT contact, std::string_view module, std::string_view key,
                       const SettingValue& value);
    // Writes one value to many contacts in one transaction; unknown contacts
    // and those that already had the value are skipped. Returns the contacts
    // written. Throws DbError (and then nothing was written).
    std::vector<MCONTACT> writeForContacts(std::span<const MCONTACT> contacts,
                                           std::string_view module, std::string_view key,
                                           const SettingValue& value);
    // True when something was deleted. Throws DbError.
    bool remove(MCONTACT contact, std::string_view module, std::string_view key);

    // Contact deletion, as in ContactStore: rows inside the caller's
    // transaction, then the cache once committed.
    void deleteRowsLocked(MCONTACT contact);
    void forgetContact(MCONTACT contact);
    // An account's erasure, likewise: every row under the module (the
    // account's own and any contact's) and every row of the module's
    // contacts (under any module), then the cache once committed.
    void deleteModuleRowsLocked(std::string_view module);
    void forgetModule(std::string_view module, std::span<const MCONTACT> contacts);

  private:
    using ContactSettings =
        std::unordered_map<SettingName, SettingValue, SettingNameHash, SettingNameEqual>;

    const SettingValue* find(MCONTACT contact, std::string_view module, std::string_view key) const;
    void writeRowLocked(MCONTACT contact, std::string_view module, std::string_view key,
                        const SettingValue& value);
    // Cache update; the caller holds mutex_ exclusively.
    void putCached(MCONTACT contact, std::string_view module, std::string_view key,
                   const SettingValue& value);
    void indexAdd(MCONTACT contact, SettingNameView name, const SettingValue& value);
    void indexRemove(MCONTACT contact, SettingNameView name, const SettingValue& value);

    Database& db_;
    const SecretBox& secrets_;
    const ContactStore& contacts_;
    ContactWrites& writes_;
    mutable RwMutex mutex_;
    std::unordered_map<MCONTACT, ContactSettings> cache_;
    ContactIndex index_;
};

}  // namespace runtime::store
