// Sending text: SendText answers the host at once; a thread of its own posts
// the text and reports the outcome.
#include <array>
#include <memory>
#include <string>

#include "host/acks.h"
#include "host/json.h"
#include "host/settings.h"
#include "host/ui.h"
#include "host/utils.h"
#include "plugin/fill_placeholder.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

// Private conversations have no stored id: ConversationIdOf builds one as the base64 of this
// prefix followed by the contact's uid.
constexpr std::string_view kPrivateConversationPrefix = "PRIVATE:";

// The "attachments" value of a message that carries an uploaded photo, built
// as JSON so that no token can break out of its string.
std::string PhotoAttachments(const std::string& token) {
    // Builds {"attachments":[{"type":"UPLOADED_PHOTO","token":<token>}]}, the shape the service's
    // send handler checks for. Each node's name is set before it is appended, since that name
    // becomes its key in the parent object.
    JsonNode photo = JsonNode::makeObject();
    JsonNode type = JsonNode::makeString("UPLOADED_PHOTO");
    type.setName("type");
    photo.append(type);
    JsonNode token_node = JsonNode::makeString(token);
    token_node.setName("token");
    photo.append(token_node);
    JsonNode list = JsonNode::makeArray();
    list.append(photo);
    list.setName("attachments");
    JsonNode root = JsonNode::makeObject();
    root.append(list);
    return root.dump();
}

}  // namespace

// Each call takes the next value of sendSequence (the value after the increment) and returns it at
// once. The acknowledgement reporting the outcome carries the same number, also when offline,
// where the failure is reported later rather than inside this call.
int CQuorvelProto::SendText(MCONTACT contact, int /*flags*/, const char* text) {
    const int32_t sequence = sendSequence.fetch_add(1) + 1;
    if (!isOnline) {
        reportAckLater(moduleName, contact, AckType::Message, AckResult::Failed, sequence,
                       translateText(pluginObject, L"You are offline"));
        return sequence;
    }
    auto record = std::make_unique<OutgoingText>();
    record->contact = contact;
    record->sequence = sequence;
    record->text = text != nullptr ? text : "";
    runOnNewThread(&CQuorvelProto::SendTextThread, std::move(record));
    return sequence;
}

void CQuorvelProto::SendTextThread(std::unique_ptr<OutgoingText> record) {
    // The worker polls at once after every send, whatever happened.
    struct WakeWorker {
        AutoResetEvent& event;
        ~WakeWorker() { event.set(); }
    } wake{wakeEvent};

    std::string error;
    const std::string conversation = ConversationIdOf(record->contact);
    std::string message_id;
    // Without a conversation no send is tried, so message_id stays empty and a non-room text is
    // reported as failed with "unknown error".
    if (!conversation.empty()) {
        message_id = SendToConversation(conversation, record->text, "", error);
    }

    const bool is_room =
        readSetting(record->contact, moduleName, keys::kChatRoom, keys::kChatRoomDefault) != 0;
    if (is_room) {
        // Rooms get no acknowledgement; a sent text shows up with the next poll.
        if (message_id.empty()) {
            writeLog("message to chat %s was not sent: %s", conversation.c_str(), error.c_str());
        }
        return;
    }
    if (!message_id.empty()) {
        reportAck(moduleName, record->contact, AckType::Message, AckResult::Success,
                  record->sequence, message_id);
        return;
    }
    // An empty error, as when no conversation exists or the reply had no message id, becomes
    // "unknown error" before it fills the translated text.
    const std::wstring reason = utf8ToWide(error.empty() ? std::string("unknown error") : error);
    reportAck(
        moduleName, record->contact, AckType::Message, AckResult::Failed, record->sequence,
        FillPlaceholder(translateText(pluginObject, L"The message was not sent: %S"), reason));
}

// Rooms keep their conversation id in settings, while a private contact's id is derived from its
// uid: uid "42" gives the base64 of "PRIVATE:42". No uid gives an empty id, which callers take as
// no conversation.
std::string CQuorvelProto::ConversationIdOf(MCONTACT contact) {
    if (readSetting(contact, moduleName, keys::kChatRoom, keys::kChatRoomDefault) != 0) {
        return readSetting(contact, moduleName, keys::kConvId, "");
    }
    const std::string uid = readSetting(contact, moduleName, keys::kUid, "");
    if (uid.empty()) {
        return {};
    }
    return base64Encode(std::string(kPrivateConversationPrefix) + uid);
}

std::string CQuorvelProto::SendToConversation(const std::string& conversationId,
                                              const std::string& text,
                                              const std::string& photoToken, std::string& error) {
    // A fresh 16-byte random value, sent as 32 hexadecimal digits in "uuid", marks each send.
    std::array<uint8_t, 16> uuid_bytes{};
    fillRandom(uuid_bytes);

    ApiParams params{{"cnv_id", conversationId}, {"text", text}, {"uuid", hexEncode(uuid_bytes)}};
    if (!photoToken.empty()) {
        params["attachments"] = PhotoAttachments(photoToken);
    }
    const ApiReply reply = CallApi("api/messagesV2/send", params, false);
    if (reply.code != kApiOk) {
        error = reply.text;
        return {};
    }
    // The id is read from "message_id", else from "id". When both are missing the call yields
    // empty, which callers treat as a failure, though error is left as it was.
    std::string message_id = reply.root["message_id"].asText();
    if (message_id.empty()) {
        message_id = reply.root["id"].asText();
    }
    return message_id;
}
