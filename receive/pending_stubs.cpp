// Placeholders for group chat rooms, which are not built yet: rooms are never
// created.
#include "plugin/quorvel_proto.h"

ChatRoom* CQuorvelProto::SyncChatRoom(const ConversationEntry& /*entry*/) {
    return nullptr;
}

int CQuorvelProto::OnChatOutgoingEvent(ChatOutgoingEvent& /*event*/) {
    return 0;
}
