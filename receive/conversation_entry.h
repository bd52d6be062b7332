// One entry of the conversation list of a poll round.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConversationEntry {
    std::string id;
    bool isChat = false;
    std::string peerUid;  // the other user of a private conversation, or empty
    std::wstring topic;
    int64_t lastMsgTime = 0;  // ms
    int32_t unreadCount = 0;
    std::vector<std::string> participants;
};

// The unread messages a fetch without a mark is after: the newest `count`
// messages of other users up to `upToMs` (and everything after it).
struct PendingUnread {
    int32_t count = 0;
    int64_t upToMs = 0;
};

// What a fetch without a mark is after, when an earlier one (stored) may not
// have delivered what it asked for and the list now says `listed`: enough to
// reach back to the older of both, never less.
PendingUnread MergePendingUnread(const PendingUnread& stored, const PendingUnread& listed);
