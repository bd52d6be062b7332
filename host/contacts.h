// The contact list. Each contact belongs to one module (an account).
//
// A contact is either on the list (permanent) or temporary. All functions are
// safe to call from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "host/types.h"

// Walks the module's contacts in creation order: nextContact(module, 0) gives
// the first, nextContact(module, c) the one after c; 0 ends the walk.
MCONTACT nextContact(std::string_view module, MCONTACT after = 0);

// The contacts of the module whose narrow-text setting (module, key) equals
// value exactly, in walk order. Served from an index; use it instead of a walk
// when searching by a unique id.
std::vector<MCONTACT> findContactsBySetting(std::string_view module, std::string_view key,
                                            std::string_view value);

// Creates a contact of the module; 0 when the host cannot.
MCONTACT addContact(std::string_view module, bool temporary);
bool isOnList(MCONTACT contact);
void putOnList(MCONTACT contact);
// The module the contact belongs to; empty for an unknown contact.
std::string_view contactModule(MCONTACT contact);

// Writes the 16-bit "Status" of every contact of the module. flags is reserved (0).
int setAllContactsStatus(std::string_view module, int status, int flags);
