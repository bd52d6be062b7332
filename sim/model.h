#pragma once
// Plain records that pass in and out of the simulator's state: what tests and
// the control endpoints give it, and what it shows them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_sim {

struct UserSpec {
    std::string uid;  // empty: the next free id
    // E-mail, phone number, user name; matched ignoring ASCII case.
    std::vector<std::string> logins;
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string online;  // "" offline ("online" left out of user info), else e.g. "web", "mobile"
};

struct PhotoSpec {
    std::string bytes;      // a complete image file; its type is read from its first bytes
    bool withLarge = true;  // false: the photo has no "pic1024max", only "pic640x480"
};

// A message posted by control, as any user, bypassing the API.
struct PostSpec {
    std::string author;
    std::string peer;    // private conversation between author and this user, or
    std::string chatId;  // the group conversation with this id
    std::string text;
    std::vector<PhotoSpec> photos;
    // The photos' attachment ids, in order, as a hostile service might choose
    // them; a photo without one gets the next free id.
    std::vector<std::string> photoIds;
    std::vector<std::string> otherAttachments;  // types such as "STICKER"
    std::string type = "USER";                  // or "SYSTEM"
    std::optional<int64_t> dateMs;              // default: now (strictly after the last message)
};

struct PostedMessage {
    std::string messageId;
    std::vector<std::string> attachmentIds;  // photos first, then the other attachments
    std::string conversationId;              // as the author sees it
};

struct AttachmentView {
    std::string type;
    std::string id;
};

struct MessageView {
    std::string id;
    std::string authorId;
    std::string type;
    std::string text;
    int64_t dateMs = 0;
    std::vector<AttachmentView> attachments;
};

struct ConversationView {
    std::string id;  // as the viewer sees it
    bool isChat = false;
    std::string topic;
    int64_t lastMsgTimeMs = 0;
    int newMsgsCount = 0;
    std::vector<std::string> participants;
};

struct UserView {
    std::string uid;
    std::string firstName;
    std::string lastName;
    std::string online;
};

struct PhotoResource {
    std::string id;
    std::string smallUrl;  // "pic640x480", an http:// address
    std::string largeUrl;  // "pic1024max", an https:// address; empty when the photo has none
};

struct Picture {
    std::string bytes;
    std::string contentType;
};

// What the state tells its listener after a message was stored.
struct PostEvent {
    std::string author;
    std::string peer;    // the other user of a private conversation; empty for chats
    std::string chatId;  // the group conversation's id; empty for private ones
    std::string text;
    std::size_t photoCount = 0;
};

}  // namespace quorvel_sim
