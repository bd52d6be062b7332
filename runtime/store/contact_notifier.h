// Delivery of contact changes to the subscribers of contacts_admin.h.
//
// Thread safety: the functions may be called from any thread; the caller
// must hold no lock of the store, since a subscriber reads the store.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "runtime/store/contacts_admin.h"

namespace runtime::store {

void notifyContactChange(MCONTACT contact, std::string_view module, ContactChange change);
void notifyContactChanges(std::span<const MCONTACT> contacts, std::string_view module,
                          ContactChange change);

// What a write of key in the contact's own module means to the subscribers;
// nothing for a key they do not watch.
// What subscribeContactChanges (contacts_admin.h) hands out.
[[nodiscard]] Subscription subscribeToContactChanges(ContactChangeCallback callback);

std::optional<ContactChange> changeOfKey(std::string_view key);

}  // namespace runtime::store
