// Erasing an account from the profile (profile.h).
#include <exception>
#include <string>
#include <vector>

#include "runtime/store/contact_notifier.h"
#include "runtime/store/profile.h"
#include "runtime/store/profile_state.h"

namespace runtime {

std::string eraseAccount(std::string_view module) {
    std::string problem = "no profile is open";
    std::vector<MCONTACT> contacts;
    const bool erased = store::withProfile(
        "eraseAccount", false,
        [&](store::OpenProfile& profile) {
            try {
                // Held contacts, settings and events are written first, so
                // that none of them can reach the file after the erasure.
                auto lock = profile.db->lock();
                contacts = profile.contacts.list(module);
                {
                    store::Transaction transaction(*profile.db);
                    profile.settings.deleteModuleRowsLocked(module);
                    // Their events, file records and values follow by cascade;
                    // the index's triggers take the events out of it.
                    profile.contacts.deleteModuleRowsLocked(module);
                    profile.db->query("DELETE FROM accounts WHERE module = ?1")
                        .bindText(1, module)
                        .run();
                    transaction.commit();
                }
                for (MCONTACT contact : contacts)
                    profile.contacts.forget(contact);
                profile.settings.forgetModule(module, contacts);
                return true;
            } catch (const std::exception& error) {
                problem = error.what();
                throw;  // logged (and a failed write told) as every one is
            }
        },
        store::WhenClosed::Log);
    if (!erased)
        return problem;
    store::notifyContactChanges(contacts, module, ContactChange::Removed);
    return {};
}

}  // namespace runtime
