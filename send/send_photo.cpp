// Sending photos: OfferFile answers the host at once; a thread of its own
// uploads the image, posts it as a message and reports the transfer through
// file acknowledgements.
#include <memory>
#include <string>

#include "host/acks.h"
#include "host/ui.h"
#include "host/utils.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "send/photo_upload.h"

intptr_t CQuorvelProto::OfferFile(MCONTACT contact, const wchar_t* description,
                                  std::span<const std::wstring> files) {
    if (!isOnline || files.empty() || files.front().empty())
        return 0;
    // The service carries photos only, one per transfer.
    const std::wstring& path = files.front();
    if (!IsAcceptedImage(path)) {
        messageBox(nullptr,
                   translateText(pluginObject,
                                 L"Quorvel accepts only images: JPG, PNG, GIF, BMP or WEBP."),
                   displayName, mb::kOk | mb::kIconWarning);
        return 0;
    }
    auto record = std::make_unique<OutgoingPhoto>();
    record->contact = contact;
    record->path = path;
    record->description = description != nullptr ? description : L"";
    const auto handle = reinterpret_cast<intptr_t>(record.get());
    runOnNewThread(&CQuorvelProto::SendPhotoThread, std::move(record));
    return handle;
}

void CQuorvelProto::SendPhotoThread(std::unique_ptr<OutgoingPhoto> record) {
    const auto handle = reinterpret_cast<intptr_t>(record.get());
    auto acknowledge = [&](AckResult result) {
        reportAck(moduleName, record->contact, AckType::File, result, handle);
    };
    acknowledge(AckResult::FileStarted);

    bool sent = false;
    std::string token;
    std::string error;
    const std::string conversation = ConversationIdOf(record->contact);
    if (conversation.empty()) {
        writeLog("no conversation for contact %d", static_cast<int>(record->contact));
    } else if (!UploadPhoto(record->path, token)) {
        writeLog(L"cannot upload %s", record->path.c_str());
    } else {
        acknowledge(AckResult::FileUploaded);
        const std::string message_id =
            SendToConversation(conversation, wideToUtf8(record->description), token, error);
        if (message_id.empty()) {
            writeLog("sending the photo failed: %s", error.c_str());
        } else {
            // The poll must not store this message again when the service
            // lists it as the user's own.
            HostLockGuard guard(sentIdsLock);
            sentMessageIds.insert(message_id);
            sent = true;
        }
    }
    acknowledge(sent ? AckResult::Success : AckResult::Failed);
    wakeEvent.set();
}
