// The host's contact functions (host/contacts.h) over the open profile; the
// host program's own are in contacts_admin.cpp.
#include <string>
#include <vector>

#include "host/contacts.h"
#include "runtime/store/contact_notifier.h"
#include "runtime/store/profile_state.h"

using runtime::ContactChange;
using runtime::store::notifyContactChange;
using runtime::store::notifyContactChanges;
using runtime::store::OpenProfile;
using runtime::store::SettingKind;
using runtime::store::SettingValue;
using runtime::store::WhenClosed;
using runtime::store::withProfile;

MCONTACT nextContact(std::string_view module, MCONTACT after) {
    return withProfile("nextContact", MCONTACT{0},
                       [&](OpenProfile& profile) { return profile.contacts.next(module, after); });
}

std::vector<MCONTACT> findContactsBySetting(std::string_view module, std::string_view key,
                                            std::string_view value) {
    return withProfile("findContactsBySetting", std::vector<MCONTACT>{}, [&](OpenProfile& profile) {
        return profile.settings.findContacts(module, key, value);
    });
}

MCONTACT addContact(std::string_view module, bool temporary) {
    const MCONTACT contact = withProfile(
        "addContact", MCONTACT{0},
        [&](OpenProfile& profile) { return profile.contacts.add(module, temporary); },
        WhenClosed::Log);
    // add returns 0 when no handle is left; only a contact that exists is announced.
    if (contact != 0)
        notifyContactChange(contact, module, ContactChange::Added);
    return contact;
}

bool isOnList(MCONTACT contact) {
    return withProfile("isOnList", false,
                       [&](OpenProfile& profile) { return profile.contacts.isOnList(contact); });
}

void putOnList(MCONTACT contact) {
    // The result is dropped and no notice is sent: ContactChange has no kind for an on-list
    // change.
    withProfile(
        "putOnList", false,
        [&](OpenProfile& profile) { return profile.contacts.putOnList(contact); }, WhenClosed::Log);
}

std::string_view contactModule(MCONTACT contact) {
    return withProfile("contactModule", std::string_view{},
                       [&](OpenProfile& profile) { return profile.contacts.module(contact); });
}

// flags is ignored and the result is always 0.
int setAllContactsStatus(std::string_view module, int status, int /*flags*/) {
    auto changed = withProfile(
        "setAllContactsStatus", std::vector<MCONTACT>{},
        [&](OpenProfile& profile) {
            auto contacts = profile.contacts.list(module);
            // The status is narrowed to the 16-bit Word setting; e.g. 65537 is stored as 1.
            SettingValue value{SettingKind::Word, static_cast<uint16_t>(status), {}};
            // The handles this returns are the ones announced below as StatusChanged.
            return profile.settings.writeForContacts(contacts, module, "Status", value);
        },
        WhenClosed::Log);
    // Outside every store lock, as subscribers require.
    notifyContactChanges(changed, module, ContactChange::StatusChanged);
    return 0;
}
