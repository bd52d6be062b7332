// The host program's side of the contact list: what the messenger itself
// does with contacts beyond the protocol's functions in host/contacts.h.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "host/types.h"

namespace runtime {

// Deletes the contact with all its settings (of every module) and all its
// history events. False when there is no such contact (or no profile).
bool deleteContact(MCONTACT contact);

// The module's contacts in creation (walk) order.
std::vector<MCONTACT> listContacts(std::string_view module);

}  // namespace runtime
