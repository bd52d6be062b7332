// Contacts and their settings written in groups.
//
// A first login with many friends creates a contact for each and writes its
// id, names and status: a transaction for each of those writes cost most of
// the load (the log's writes in the kernel and SQLite's commit work). So, as
// the history does with received events, the contact store and the settings
// store hand these writes here instead: the caches take them at once (every
// reader in this process sees them), and they reach the file together, in
// one transaction with anything else held, when anyone next takes the
// database (Database::HeldWrites): any other write or read, an HTTP request
// going out (held_changes.h), a full hold, or the close of the profile. A
// write is thus in the file no later than any write that follows it, and
// before the service hears of anything that came after it; a crash can lose
// only writes made since the last request, which nothing depends on yet.
//
// Held are a contact's creation, putting it on the list, and its settings
// other than the protected ones. Not held, but written at once as before:
// the account's own settings (contact 0: logins, tokens), every write while
// the disk is failing (so that each refusal is seen at once), and any write
// while the history holds received events (so that a receive mark written
// after events is in the file by the time the write returns, as the history
// promises).
//
// Thread safety: used under the database lock only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "runtime/store/database.h"
#include "runtime/store/setting_value.h"

namespace runtime::store {

class ContactWrites : private Database::HeldWrites {
  public:
    // Writes held at most before they are written anyway.
    static constexpr std::size_t kMaxHeld = 50000;

    explicit ContactWrites(Database& db);
    ~ContactWrites();
    ContactWrites(const ContactWrites&) = delete;
    ContactWrites& operator=(const ContactWrites&) = delete;

    // Whether the next write may be held. When not (disk failing, events
    // held, a full hold), writes everything held first, so that the caller
    // can write through; throws DbError when that fails (and then nothing of
    // the caller's is to be written).
    bool mayHoldLocked();

    void holdContactLocked(MCONTACT contact, std::string_view module, bool onList);
    void holdOnListLocked(MCONTACT contact);
    // A setting row as SettingsStore writes it (never a protected key).
    void holdSettingLocked(MCONTACT contact, std::string_view module, std::string_view key,
                           const SettingValue& value);

    std::size_t heldCountLocked() const { return held_.size(); }

  private:
    struct Write {
        enum class Kind { Contact, OnList, Setting } kind;
        MCONTACT contact;
        bool onList = false;
        std::string module;
        std::string key;
        SettingValue value;
    };

    bool holdsAny() const override { return !held_.empty(); }
    void writeHeldLocked() override;
    void heldWrittenLocked() override { held_.clear(); }

    Database& db_;
    std::vector<Write> held_;
};

// Writes a setting's row as it is (a protected value must be sealed first).
void writeSettingRowLocked(Database& db, MCONTACT contact, std::string_view module,
                           std::string_view key, const SettingValue& value, bool sealed);

}  // namespace runtime::store
