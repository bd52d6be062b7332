// The host program's side of the contact list: what the messenger itself
// does with contacts beyond the protocol's functions in host/contacts.h.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "runtime/base/subscription.h"

namespace runtime {

// Deletes the contact with all its settings (of every module) and all its
// history events. False when there is no such contact (or no profile).
bool deleteContact(MCONTACT contact);

// The module's contacts in creation (walk) order.
std::vector<MCONTACT> listContacts(std::string_view module);

// What happened to a contact. Renamed: a setting its shown name is made of
// ("Nick", "FirstName", "LastName", "ChatRoomTitle") of its own module was
// written with another value or deleted; StatusChanged: likewise its
// "Status". A write that leaves the value as it was tells nobody.
enum class ContactChange { Added, Renamed, StatusChanged, Removed };

struct ContactNotice {
    MCONTACT contact = 0;
    std::string module;  // the contact's own
    ContactChange change = ContactChange::Added;
};

// Every contact change from now on, in any profile, until the Subscription
// is gone. Callbacks run on the thread that made the change, once it is
// stored and after the store released all its locks (so they may read the
// store), one call at a time per subscription. Ending the subscription waits
// for a call in progress on another thread, and may be done from inside the
// callback.
using ContactChangeCallback = std::function<void(const ContactNotice&)>;
[[nodiscard]] Subscription subscribeContactChanges(ContactChangeCallback callback);

}  // namespace runtime
