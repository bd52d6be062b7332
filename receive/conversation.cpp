// Deciding what a listed conversation needs, and its high-water mark.
#include <algorithm>
#include <limits>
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
    if (entry.unreadCount <= 0 && ReadPendingUnread(contact).count <= 0) {
        // Never seen before and nothing unread: remember where it stands
        // instead of replaying its history.
        SetLastMsgTime(contact, entry.lastMsgTime);
    } else {
        FetchMessages(contact, entry, 0, entry.unreadCount);
    }
}

int64_t CQuorvelProto::GetLastMsgTime(MCONTACT contact) {
    return ParseLeadingInt64(readSetting(contact, moduleName, keys::kLastMsgTime, ""));
}

void CQuorvelProto::SetLastMsgTime(MCONTACT contact, int64_t value) {
    writeSetting(contact, moduleName, keys::kLastMsgTime, std::string_view(std::to_string(value)));
}

PendingUnread CQuorvelProto::ReadPendingUnread(MCONTACT contact) {
    const std::string text = readSetting(contact, moduleName, keys::kPendingUnread, "");
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {};
    const int64_t count = ParseLeadingInt64(text.substr(0, blank));
    if (count < 1 || count > std::numeric_limits<int32_t>::max())
        return {};
    return {static_cast<int32_t>(count), ParseLeadingInt64(text.substr(blank + 1))};
}

void CQuorvelProto::WritePendingUnread(MCONTACT contact, const PendingUnread& unread) {
    std::string text = std::to_string(unread.count);
    text += ' ';
    text += std::to_string(unread.upToMs);
    if (readSetting(contact, moduleName, keys::kPendingUnread, "") != text)
        writeSetting(contact, moduleName, keys::kPendingUnread, std::string_view(text));
}

void CQuorvelProto::ClearPendingUnread(MCONTACT contact) {
    if (hasSetting(contact, moduleName, keys::kPendingUnread))
        deleteSetting(contact, moduleName, keys::kPendingUnread);
}

PendingUnread MergePendingUnread(const PendingUnread& stored, const PendingUnread& listed) {
    if (stored.count <= 0)
        return listed;
    if (listed.count <= 0)
        return stored;
    // Counted at the same time, one count holds the other.
    if (listed.upToMs <= stored.upToMs)
        return {std::max(stored.count, listed.count), stored.upToMs};
    // Counted later: the unread messages of the new count may or may not
    // include the stored ones (the service marked them read only if the
    // request reached it). Both together reach back far enough; at worst a
    // few messages read before come along.
    const int64_t sum = int64_t{stored.count} + listed.count;
    return {static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max())),
            listed.upToMs};
}
