// Deciding what a listed conversation needs, and its high-water mark.
#include <algorithm>
#include <string>

#include "host/settings.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "receive/json_text.h"
#include "receive/own_uid.h"

void CQuorvelProto::ProcessConversation(const ConversationEntry& entry) {
    MCONTACT contact = 0;
    if (entry.isChat) {
        ChatRoom* room = SyncChatRoom(entry);
        if (room == nullptr)
            return;
        contact = room->contact;
    } else {
        if (entry.peerUid.empty() || entry.peerUid == receive::OwnUidOf(*this))
            return;
        contact = FindContact(entry.peerUid);
        if (contact == 0) {
            // A conversation with nothing unread creates no contact.
            if (entry.unreadCount == 0)
                return;
            contact = FindOrAddContact(entry.peerUid, true);
            if (contact == 0)
                return;
        }
    }

    const int64_t mark = GetLastMsgTime(contact);
    if (mark != 0) {
        if (entry.lastMsgTime > mark)
            FetchMessages(contact, entry, mark, -1);
        return;
    }
    // A first fetch that failed may still have marked its messages read.
    int32_t unread = entry.unreadCount;
    if (const auto failed = firstFetchLimits.find(contact); failed != firstFetchLimits.end())
        unread = std::max(unread, failed->second);
    if (unread <= 0) {
        // Never seen before and nothing unread: remember where it stands
        // instead of replaying its history.
        SetLastMsgTime(contact, entry.lastMsgTime);
    } else {
        FetchMessages(contact, entry, 0, unread);
    }
}

int64_t CQuorvelProto::GetLastMsgTime(MCONTACT contact) {
    return ParseLeadingInt64(readSetting(contact, moduleName, keys::kLastMsgTime, ""));
}

void CQuorvelProto::SetLastMsgTime(MCONTACT contact, int64_t value) {
    writeSetting(contact, moduleName, keys::kLastMsgTime, std::string_view(std::to_string(value)));
}
