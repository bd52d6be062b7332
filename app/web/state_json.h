// The messenger's state as the page reads it at start and after a dropped
// event stream: the accounts with their status, the contacts with presence
// and unread counts, the rooms with titles, members and unread counts, each
// with the time of its latest event (the page sorts by it).
//
// Thread safety: reads the host's thread-safe stores; any thread.
#pragma once

#include <vector>

#include "app/web/web_actions.h"
#include "host/json.h"

namespace app::web {

// {accounts: [{name, displayName, status, online}],
//  contacts: [{id, account, name, uid, online, onList, unread, latest}],
//  rooms: [{id, account, title, online, open, unread, latest,
//           members: [{nick, uid, me}]}]}
JsonNode stateJson(const std::vector<AccountView>& accounts);

}  // namespace app::web
