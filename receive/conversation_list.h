// Reading the reply of "api/messagesV2/getList" into conversation entries.
#pragma once

#include <string_view>
#include <vector>

#include "host/json.h"
#include "receive/conversation_entry.h"

namespace receive {

// The entries of the reply's "conversation" array, in reply order. Entries
// without an id are dropped; anything that is not an array reads as empty.
// A private entry takes as its peer the last listed participant other than
// the own user, or, when none is listed, the user named by its id.
std::vector<ConversationEntry> ReadConversationList(const JsonNode& root, std::string_view ownUid);

}  // namespace receive
