// The messenger's view of contacts: names, online state, rooms, and finding
// a contact from what the user typed.
//
// Thread safety: the functions read the host's thread-safe stores and may be
// called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace app {

struct ContactView {
    MCONTACT handle = 0;
    std::string module;
    std::string name;  // UTF-8
    std::string uid;
    bool online = false;
    bool room = false;
    bool onList = false;
    friend bool operator==(const ContactView&, const ContactView&) = default;
};

ContactView viewContact(MCONTACT contact);
// The module's contacts in list order.
std::vector<ContactView> listContactViews(std::string_view module);

// What the user typed to name a contact: "#<handle>", a user id, a full name
// or a first name (letter case ignored). Room contacts count too.
struct ContactLookup {
    MCONTACT contact = 0;
    std::string error;  // for the user, when contact is 0
};
ContactLookup findContact(const std::vector<std::string>& modules, std::string_view reference);

}  // namespace app
