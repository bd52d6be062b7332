/*
 * Turns the service's conversation-list reply into ConversationEntry values. ReadConversationList
 * walks the "conversation" array and skips items without an id. ReadEntry fills each remaining
 * entry, taking a private conversation's peer from its participants or, failing that, from its id.
 */
#include "receive/conversation_list.h"

#include <algorithm>
#include <limits>

#include "receive/json_text.h"
#include "receive/private_conversation.h"

namespace receive {
namespace {

// Holds a 64-bit count to the int32 range, so 5000000000 becomes 2147483647 and a large negative
// becomes the int32 minimum instead of wrapping.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

ConversationEntry ReadEntry(const JsonNode& item, std::string_view ownUid) {
    ConversationEntry entry;
    entry.id = item["id"].asText();
    entry.isChat = item["type"].asText() == "CHAT";
    entry.topic = item["topic"].asWideText();
    entry.lastMsgTime = JsonToInt64(item["last_msg_time_ms"]);
    entry.unreadCount = ClampToInt32(JsonToInt64(item["new_msgs_count"]));
    for (const JsonNode& participant : JsonArrayItems(item["participant"])) {
        std::string uid = participant["id"].asText();
        if (uid.empty())
            continue;
        // Later participants overwrite earlier ones, so when several others are listed the last
        // one becomes the peer.
        if (!entry.isChat && uid != ownUid)
            entry.peerUid = uid;
        entry.participants.push_back(std::move(uid));
    }
    if (!entry.isChat && entry.peerUid.empty()) {
        entry.peerUid = PeerFromConversationId(entry.id, ownUid);
    }
    return entry;
}

}  // namespace

std::vector<ConversationEntry> ReadConversationList(const JsonNode& root, std::string_view ownUid) {
    std::vector<ConversationEntry> entries;
    for (const JsonNode& item : JsonArrayItems(root["conversation"])) {
        if (item["id"].asText().empty())
            continue;
        entries.push_back(ReadEntry(item, ownUid));
    }
    return entries;
}

}  // namespace receive
