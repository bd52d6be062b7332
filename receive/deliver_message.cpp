/*
 * Stores a fetched message in the host history. Each photo with a download address becomes a file
 * event under its own server id, and the first one carries the message text. A single text event
 * holds the text only when no photo was delivered, plus the notes for other attachments and for
 * photos without an address. Store counts a refused event as success when the history already
 * holds that server id.
 */
#include "receive/deliver_message.h"

#include <string>

#include "host/history.h"
#include "host/utils.h"
#include "receive/delivery_format.h"

namespace receive {
namespace {

EventRecord MakeEvent(const DeliveryTarget& target, const FetchedMessage& message,
                      bool ownMessage) {
    EventRecord event;
    event.timestamp = EventTimeOf(message.timeMs);
    if (ownMessage)
        event.flags = kEventFlagsOwn;
    if (target.isChat)
        event.userId = message.authorId;
    return event;
}

// Hands one event to the history; true when the history holds it afterwards.
bool Store(const DeliveryTarget& target, int type, ReceiveRequest request) {
    // Copied before the request is moved into the receive chain, because the server id is still
    // needed afterwards to look up a refused event.
    const std::string serverId = request.event.serverId;
    if (passToReceiveChain(0, std::move(request)) != 0)
        return true;
    // Refused: harmless when it was a duplicate of a stored event.
    return findEventByServerId(target.module, type, serverId) != 0;
}

}  // namespace

bool DeliverMessage(const DeliveryTarget& target, const FetchedMessage& message, bool ownMessage,
                    const PhotoUrls& photoUrls) {
    int photosDelivered = 0;
    std::wstring notes = message.attachmentNotes;
    for (const std::string& photoId : message.photoIds) {
        const auto url = photoUrls.find(photoId);
        if (url == photoUrls.end()) {
            AppendAttachmentNote(notes, "PHOTO");
            continue;
        }
        EventRecord event = MakeEvent(target, message, ownMessage);
        // Counted before the duplicate check, so the first photo gets index 0 (the bare message
        // id) and the second "<id>_1", whether or not the first was stored just now.
        event.serverId = PhotoServerId(message.id, photosDelivered);
        // A photo stored by an earlier fetch still counts as delivered: it
        // already carries the text, and the next photo keeps its own id.
        ++photosDelivered;
        if (findEventByServerId(target.module, event.serverId) != 0)
            continue;

        FileRecord file;
        file.privateData = url->second;
        file.fileName = PhotoFileName(photoId);
        // Only the first photo carries the text. If that photo was stored by an earlier fetch it
        // already holds the text, and later photos get none.
        if (photosDelivered == 1)
            file.description = wideToUtf8(message.text);
        file.unicode = true;
        if (!Store(target, kEventTypeFile,
                   ReceiveRequest{target.contact, std::string(kRecvFileService), std::move(event),
                                  std::move(file)})) {
            return false;
        }
    }

    // Once a photo has carried the text it is not repeated, so the text event then holds only the
    // notes; otherwise the notes follow the text after a newline.
    std::wstring text = photosDelivered == 0 ? message.text : std::wstring();
    if (!notes.empty()) {
        if (!text.empty())
            text += L'\n';
        text += notes;
    }
    if (text.empty())
        return true;
    EventRecord event = MakeEvent(target, message, ownMessage);
    event.serverId = message.id;
    event.text = wideToUtf8(text);
    return Store(
        target, kEventTypeMessage,
        ReceiveRequest{target.contact, std::string(kRecvMessageService), std::move(event), {}});
}

bool DeliverNotice(const DeliveryTarget& target, std::string serverId, int64_t timeMs,
                   const std::wstring& text) {
    EventRecord event;
    event.timestamp = EventTimeOf(timeMs);
    event.flags = kEventFlagNotice;
    event.serverId = std::move(serverId);
    event.text = wideToUtf8(text);
    return Store(
        target, kEventTypeMessage,
        ReceiveRequest{target.contact, std::string(kRecvMessageService), std::move(event), {}});
}

}  // namespace receive
