// One poll round over the account's conversation list.
#include "plugin/quorvel_proto.h"
#include "receive/conversation_list.h"
#include "receive/no_answer_count.h"
#include "receive/own_uid.h"

void CQuorvelProto::PollConversations() {
    const ApiParams params{{"fields", "conversation.*"}, {"count", "50"}};
    const ApiReply reply = CallApi("api/messagesV2/getList", params, false);
    switch (reply.code) {
        case kApiOk:
            receive::ResetNoAnswerCount();
            break;
        case kApiSessionExpired:
            writeLog("session expired, logging in again");
            // The new session is first used by the next round, after the wait.
            if (!PerformLogin())
                stopRequested = true;
            return;
        case kApiNoReply:
            if (receive::CountRoundWithoutAnswer() >= receive::kNoAnswerLimit) {
                writeLog("the server does not answer, going offline");
                stopRequested = true;
            }
            return;
        default:
            return;  // the request has logged the service's error
    }

    const std::string own = receive::OwnUidOf(*this);
    const std::vector<ConversationEntry> entries = receive::ReadConversationList(reply.root, own);

    // Names first, so that contacts and room members created below get theirs
    // at creation.
    UnnamedUsers unnamedUsers;
    for (const ConversationEntry& entry : entries) {
        if (entry.isChat) {
            for (const std::string& uid : entry.participants)
                NoteUnnamedUser(unnamedUsers, uid);
        } else if (!entry.peerUid.empty()) {
            NoteUnnamedUser(unnamedUsers, entry.peerUid);
        }
    }
    LoadUserInfo(unnamedUsers.inOrder);

    for (const ConversationEntry& entry : entries) {
        if (stopRequested)
            break;
        ProcessConversation(entry);
    }
}

void CQuorvelProto::NoteUnnamedUser(UnnamedUsers& unnamedUsers, const std::string& uid) {
    if (uid.empty() || uid == receive::OwnUidOf(*this))
        return;
    if (unnamedUsers.noted.count(uid) != 0 || !GetCachedName(uid).empty())
        return;
    unnamedUsers.noted.insert(uid);
    unnamedUsers.inOrder.push_back(uid);
}
