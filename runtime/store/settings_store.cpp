/*
 * Keeps every setting of a profile in a per-contact hash map filled once by load(), which opens
 * sealed rows with the profile's SecretBox. Reads look only at this map under a shared lock.
 * Writes take the database lock first, then write or hold the row, then update the map through
 * putCached(), which also keeps ContactIndex in step for contacts' text values. Deleting a contact
 * or module is split in two: the *RowsLocked methods remove rows inside the caller's transaction,
 * and the forget* methods drop the cached entries afterwards.
 */
#include "runtime/store/settings_store.h"

#include <charconv>
#include <mutex>
#include <stdexcept>

#include "runtime/log/log.h"

namespace runtime::store {

namespace {

// All three fields are compared; integer values carry empty text, so for them only kind and number
// decide.
bool sameValue(const SettingValue& a, const SettingValue& b) {
    return a.kind == b.kind && a.number == b.number && a.text == b.text;
}

// Contact 5's Utf8 "Nick" is indexed. Its "Password", its Dword values and any setting of contact
// 0 are not.
bool isIndexed(MCONTACT contact, std::string_view key, const SettingValue& value) {
    return contact != 0 && isText(value.kind) && !isProtectedKey(key);
}

// The clear bytes of a value as sealed: text as is, numbers in decimal.
std::string clearBytes(const SettingValue& value) {
    // A Dword 42 is sealed as the text "42", and load() parses it back with from_chars.
    return isText(value.kind) ? value.text : std::to_string(value.number);
}

}  // namespace

void SettingsStore::load() {
    std::unique_lock guard(mutex_);
    auto q = db_.query("SELECT contact, module, key, kind, sealed, value FROM settings");
    while (q.step()) {
        auto contact = static_cast<MCONTACT>(q.integer(0));
        std::string module = q.text(1), key = q.text(2);
        int64_t kind = q.integer(3);
        // A row of an unknown kind is skipped with a log line rather than failing the whole load.
        if (!isValidKind(kind)) {
            runtime::log::write("store", "skipped the setting " + module + "/" + key +
                                             " of an unknown kind " + std::to_string(kind));
            continue;
        }
        SettingValue value{static_cast<SettingKind>(kind), 0, {}};
        // Column 4 flags a sealed row. A sealed row that will not open aborts the load, because
        // the key does not match the data.
        if (q.integer(4) != 0) {
            auto clear = secrets_.open(q.text(5));
            if (!clear) {
                throw std::runtime_error("the protected value " + module + "/" + key +
                                         " does not open with the profile's key");
            }
            if (isText(value.kind)) {
                value.text = std::move(*clear);
            } else {
                std::from_chars(clear->data(), clear->data() + clear->size(), value.number);
            }
        } else if (isText(value.kind)) {
            value.text = q.text(5);
        } else {
            // An unsealed number is stored as an integer column and cut to 32 bits here.
            value.number = static_cast<uint32_t>(q.integer(5));
        }
        // The exclusive lock taken at the top of load() covers this call.
        putCached(contact, module, key, value);
    }
}

const SettingValue* SettingsStore::find(MCONTACT contact, std::string_view module,
                                        std::string_view key) const {
    auto settings = cache_.find(contact);
    if (settings == cache_.end())
        return nullptr;
    // SettingNameView lets the transparent hash look up by string_view without building a
    // SettingName.
    auto it = settings->second.find(SettingNameView(module, key));
    return it == settings->second.end() ? nullptr : &it->second;
}

std::optional<uint32_t> SettingsStore::readNumber(MCONTACT contact, std::string_view module,
                                                  std::string_view key, SettingKind kind) const {
    std::shared_lock guard(mutex_);
    const SettingValue* value = find(contact, module, key);
    // The kind must match exactly: a Word 7 read as Byte gives nothing.
    if (value == nullptr || value->kind != kind)
        return std::nullopt;
    return value->number;
}

std::optional<std::string> SettingsStore::readText(MCONTACT contact, std::string_view module,
                                                   std::string_view key) const {
    std::shared_lock guard(mutex_);
    const SettingValue* value = find(contact, module, key);
    if (value == nullptr || !isText(value->kind))
        return std::nullopt;
    return value->text;
}

bool SettingsStore::has(MCONTACT contact, std::string_view module, std::string_view key) const {
    std::shared_lock guard(mutex_);
    return find(contact, module, key) != nullptr;
}

std::vector<MCONTACT> SettingsStore::findContacts(std::string_view module, std::string_view key,
                                                  std::string_view value) const {
    std::shared_lock guard(mutex_);
    return index_.find(module, key, value);
}

void SettingsStore::writeRowLocked(MCONTACT contact, std::string_view module, std::string_view key,
                                   const SettingValue& value) {
    if (isProtectedKey(key)) {
        const SettingValue sealed{value.kind, 0, secrets_.seal(clearBytes(value))};
        writeSettingRowLocked(db_, contact, module, key, sealed, true);
    } else {
        writeSettingRowLocked(db_, contact, module, key, value, false);
    }
}

SettingsStore::WriteOutcome SettingsStore::write(MCONTACT contact, std::string_view module,
                                                 std::string_view key, const SettingValue& value) {
    auto dbGuard = db_.lockKeepingHeld();
    // Contact 0 settings and protected keys are never held; they always reach the table at once.
    const bool hold = contact != 0 && !isProtectedKey(key) && writes_.mayHoldLocked();
    if (!hold)
        db_.flushHeldLocked();  // as every write: what is held goes first
    // Contact 0 skips the existence check.
    if (contact != 0 && !contacts_.exists(contact))
        return WriteOutcome::NoContact;
    {
        // Writers are ordered by the database lock, so this view stays current.
        std::shared_lock guard(mutex_);
        // An identical value returns before any row is written, so no notice follows.
        const SettingValue* old = find(contact, module, key);
        if (old != nullptr && sameValue(*old, value))
            return WriteOutcome::Unchanged;
    }
    // Whether held or written, the cache below takes the new value, so readers see it at once.
    if (hold)
        writes_.holdSettingLocked(contact, module, key, value);
    else
        writeRowLocked(contact, module, key, value);
    // The cache changes only after the row write or the hold returned. A DbError thrown above
    // leaves the cache as it was.
    std::unique_lock guard(mutex_);
    putCached(contact, module, key, value);
    return WriteOutcome::Written;
}

std::vector<MCONTACT> SettingsStore::writeForContacts(std::span<const MCONTACT> contacts,
                                                      std::string_view module, std::string_view key,
                                                      const SettingValue& value) {
    auto dbGuard = db_.lock();
    std::vector<MCONTACT> changed;
    {
        std::shared_lock guard(mutex_);
        for (MCONTACT contact : contacts) {
            const SettingValue* old = find(contact, module, key);
            if (old != nullptr && sameValue(*old, value))
                continue;
            changed.push_back(contact);
        }
    }
    // The existence check comes after the cache scan, on the smaller list. Contact 0 is always
    // kept.
    std::erase_if(changed, [&](MCONTACT c) { return c != 0 && !contacts_.exists(c); });
    if (changed.empty())
        return changed;
    // A throw from any row write skips commit() and the cache update below.
    Transaction transaction(db_);
    for (MCONTACT contact : changed)
        writeRowLocked(contact, module, key, value);
    transaction.commit();
    std::unique_lock guard(mutex_);
    for (MCONTACT contact : changed)
        putCached(contact, module, key, value);
    return changed;
}

bool SettingsStore::remove(MCONTACT contact, std::string_view module, std::string_view key) {
    auto dbGuard = db_.lock();
    // has() takes the shared lock itself. The database lock held here keeps the setting present
    // until the erase below, so the lookup that follows finds it.
    if (!has(contact, module, key))
        return false;
    db_.query("DELETE FROM settings WHERE contact = ?1 AND module = ?2 AND key = ?3")
        .bind(1, contact)
        .bindText(2, module)
        .bindText(3, key)
        .run();
    std::unique_lock guard(mutex_);
    auto& settings = cache_[contact];
    auto it = settings.find(SettingNameView(module, key));
    indexRemove(contact, it->first, it->second);
    settings.erase(it);
    // Empty per-contact maps are dropped so the cache holds no empty entries.
    if (settings.empty())
        cache_.erase(contact);
    return true;
}

void SettingsStore::deleteRowsLocked(MCONTACT contact) {
    db_.query("DELETE FROM settings WHERE contact = ?1").bind(1, contact).run();
}

void SettingsStore::forgetContact(MCONTACT contact) {
    std::unique_lock guard(mutex_);
    auto settings = cache_.find(contact);
    if (settings == cache_.end())
        return;
    // Each value leaves the index before the map is erased.
    for (const auto& [name, value] : settings->second)
        indexRemove(contact, name, value);
    cache_.erase(settings);
}

void SettingsStore::deleteModuleRowsLocked(std::string_view module) {
    // Covers the module's own rows under any contact, and every row of contacts whose module is
    // this one.
    db_.query(
           "DELETE FROM settings WHERE module = ?1 OR contact IN "
           "(SELECT id FROM contacts WHERE module = ?1)")
        .bindText(1, module)
        .run();
}

void SettingsStore::forgetModule(std::string_view module, std::span<const MCONTACT> contacts) {
    // The module's contacts go entirely first. The loop below then removes entries under this
    // module that belong to other contacts, contact 0 included.
    for (MCONTACT contact : contacts)
        forgetContact(contact);
    std::unique_lock guard(mutex_);
    for (auto settings = cache_.begin(); settings != cache_.end();) {
        std::erase_if(settings->second, [&](const auto& entry) {
            if (entry.first.module != module)
                return false;
            indexRemove(settings->first, entry.first, entry.second);
            return true;
        });
        // erase() returns the next iterator, so emptied maps are removed without skipping an
        // entry.
        settings = settings->second.empty() ? cache_.erase(settings) : std::next(settings);
    }
}

void SettingsStore::putCached(MCONTACT contact, std::string_view module, std::string_view key,
                              const SettingValue& value) {
    // Creates the contact's map on first use.
    auto& settings = cache_[contact];
    auto it = settings.find(SettingNameView(module, key));
    if (it == settings.end()) {
        it = settings.emplace(SettingName{std::string(module), std::string(key)}, value).first;
    } else {
        // The old value must leave the index before it is overwritten. Otherwise findContacts()
        // would still return this contact for the old text.
        indexRemove(contact, it->first, it->second);
        it->second = value;
    }
    // Indexes by the map's own key strings, which outlive the string_views passed in.
    indexAdd(contact, it->first, it->second);
}

void SettingsStore::indexAdd(MCONTACT contact, SettingNameView name, const SettingValue& value) {
    if (isIndexed(contact, name.key, value))
        index_.add(name.module, name.key, value.text, contact);
}

void SettingsStore::indexRemove(MCONTACT contact, SettingNameView name, const SettingValue& value) {
    if (isIndexed(contact, name.key, value)) {
        index_.remove(name.module, name.key, value.text, contact);
    }
}

}  // namespace runtime::store
