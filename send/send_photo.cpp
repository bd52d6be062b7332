// Sending photos. Placeholder until photo sending is written: nothing is
// offered, so the host never gets a transfer handle.
#include "plugin/quorvel_proto.h"

intptr_t CQuorvelProto::OfferFile(MCONTACT /*contact*/, const wchar_t* /*description*/,
                                  std::span<const std::wstring> /*files*/) {
    return 0;
}

void CQuorvelProto::SendPhotoThread(std::unique_ptr<OutgoingPhoto> /*record*/) {}

bool CQuorvelProto::UploadPhoto(const std::wstring& /*path*/, std::string& /*token*/) {
    return false;
}
