// The host program's contact functions (contacts_admin.h) over the open
// profile: removing a contact, listing an account's, hearing of changes.
#include "runtime/store/contacts_admin.h"

#include <string>
#include <vector>

#include "runtime/store/contact_notifier.h"
#include "runtime/store/profile_state.h"

using runtime::store::OpenProfile;
using runtime::store::WhenClosed;
using runtime::store::withProfile;

namespace runtime {

bool deleteContact(MCONTACT contact) {
    std::string module;
    const bool deleted = withProfile(
        "deleteContact", false,
        [&](OpenProfile& profile) {
            // lock() writes held writes first, so a held insert of this contact reaches the file
            // before its row is deleted rather than recreating it afterwards.
            auto lock = profile.db->lock();
            if (!profile.contacts.exists(contact))
                return false;
            // Copied before forget drops the contact, for the notice sent after the locks are
            // released.
            module = profile.contacts.module(contact);
            {
                // If either delete throws, the transaction rolls back and the cache is left
                // untouched, since forget runs only after commit.
                store::Transaction transaction(*profile.db);
                profile.settings.deleteRowsLocked(contact);
                // Its events, their file records and values follow by cascade.
                profile.contacts.deleteRowLocked(contact);
                transaction.commit();
            }
            profile.contacts.forget(contact);
            profile.settings.forgetContact(contact);
            return true;
        },
        WhenClosed::Log);
    // Sent once the profile's locks are released, so subscribers may read the store.
    if (deleted)
        store::notifyContactChange(contact, module, ContactChange::Removed);
    return deleted;
}

std::vector<MCONTACT> listContacts(std::string_view module) {
    return withProfile("listContacts", std::vector<MCONTACT>{},
                       [&](OpenProfile& profile) { return profile.contacts.list(module); });
}

Subscription subscribeContactChanges(ContactChangeCallback callback) {
    return store::subscribeToContactChanges(std::move(callback));
}

}  // namespace runtime
