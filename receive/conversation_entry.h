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
