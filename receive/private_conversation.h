// The other user of a private conversation, read from its conversation id.
//
// A private conversation's id is the Base64 text of "PRIVATE:" followed by
// the other user's id; this reads that id back.
#pragma once

#include <string>
#include <string_view>

namespace receive {

// The text after the first colon of the decoded id, when the id decodes, has
// a colon, and the text differs from ownUid; empty otherwise.
std::string PeerFromConversationId(std::string_view conversationId, std::string_view ownUid);

}  // namespace receive
