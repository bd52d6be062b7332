// Placeholders for photo downloads, which are not built yet: a download
// request is released unserved.
#include "plugin/quorvel_proto.h"

intptr_t CQuorvelProto::OnOfflineFile(std::unique_ptr<DownloadRequest> /*request*/) {
    return 0;
}

void CQuorvelProto::DownloadPhoto(std::unique_ptr<DownloadRequest> /*request*/) {}

void CQuorvelProto::ReportDownloadProgress(int32_t /*bytesSoFar*/, DownloadRequest& /*request*/) {}
