// Placeholders for group chat rooms and photo downloads, which are not built
// yet: rooms are never created, and a download request is released unserved.
#include "plugin/quorvel_proto.h"

ChatRoom* CQuorvelProto::SyncChatRoom(const ConversationEntry& /*entry*/) {
    return nullptr;
}

int CQuorvelProto::OnChatOutgoingEvent(ChatOutgoingEvent& /*event*/) {
    return 0;
}

intptr_t CQuorvelProto::OnOfflineFile(std::unique_ptr<DownloadRequest> /*request*/) {
    return 0;
}

void CQuorvelProto::DownloadPhoto(std::unique_ptr<DownloadRequest> /*request*/) {}

void CQuorvelProto::ReportDownloadProgress(int32_t /*bytesSoFar*/, DownloadRequest& /*request*/) {}
