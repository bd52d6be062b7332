// The accounts configured in a profile (profile.h). Read rarely, at start-up
// and in the account manager, so they are read from the database each time.
#include <string>

#include "host/utils.h"
#include "runtime/store/profile.h"
#include "runtime/store/profile_state.h"

namespace runtime {

// Returned in the order of the position column. Display names are stored as UTF-8 and widened
// here.
std::vector<AccountConfig> listAccounts() {
    return store::withProfile("listAccounts", std::vector<AccountConfig>{}, [](auto& profile) {
        auto lock = profile.db->lockForReading();
        auto q = profile.db->query(
            "SELECT module, protocol, display_name FROM accounts ORDER BY position");
        std::vector<AccountConfig> accounts;
        while (q.step())
            accounts.push_back({q.text(0), q.text(1), utf8ToWide(q.text(2))});
        return accounts;
    });
}

void addAccountConfig(const AccountConfig& account) {
    // Checked before any lock, so an empty module name is refused even when no profile is open.
    if (account.module.empty())
        throw ProfileError("An account needs a module name.");
    std::shared_lock guard(store::profileMutex());
    auto* profile = store::currentProfile();
    if (profile == nullptr)
        throw ProfileError("Cannot add the account: no profile is open.");
    try {
        // Held across both the existence check and the insert, so two callers adding one module
        // cannot both pass the check.
        auto lock = profile->db->lock();
        {
            auto q = profile->db->query("SELECT 1 FROM accounts WHERE module = ?1");
            q.bindText(1, account.module);
            // A duplicate module is refused with its own message before anything is written.
            if (q.step()) {
                throw ProfileError("An account with the module name \"" + account.module +
                                   "\" already exists.");
            }
        }
        profile->db
            ->query("INSERT INTO accounts(module, protocol, display_name) VALUES (?1, ?2, ?3)")
            .bindText(1, account.module)
            .bindText(2, account.protocol)
            .bindText(3, wideToUtf8(account.displayName))
            .run();
    } catch (const store::DbError& e) {
        // A database failure is turned into a ProfileError that names the module.
        throw ProfileError("Cannot add the account \"" + account.module + "\": " + e.what());
    }
}

bool removeAccountConfig(const std::string& module) {
    return store::withProfile(
        "removeAccountConfig", false,
        [&](auto& profile) {
            auto lock = profile.db->lock();
            // Only the accounts row goes. Unlike eraseAccount, the module's contacts and settings
            // stay in the profile.
            profile.db->query("DELETE FROM accounts WHERE module = ?1").bindText(1, module).run();
            // False when no account row had that module.
            return profile.db->changes() > 0;
        },
        store::WhenClosed::Log);
}

}  // namespace runtime
