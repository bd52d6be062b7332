/*
 * Decodes the Base64 conversation id and takes the text after its first colon as the peer's id.
 */
#include "receive/private_conversation.h"

#include "host/utils.h"

namespace receive {

std::string PeerFromConversationId(std::string_view conversationId, std::string_view ownUid) {
    const auto decoded = base64Decode(conversationId);
    if (!decoded || decoded->empty())
        return {};
    const std::string text(decoded->begin(), decoded->end());
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return {};
    std::string candidate = text.substr(colon + 1);
    // A decoded id that names the account itself gives empty text, as does a failed or empty
    // decode.
    if (candidate == ownUid)
        return {};
    return candidate;
}

}  // namespace receive
