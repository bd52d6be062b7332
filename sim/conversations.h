#pragma once
// Private and group conversations, their messages and each user's read
// state. Not thread-safe: State serialises every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/model.h"

namespace quorvel_sim {

struct StoredMessage {
    std::string id;
    std::string author;
    std::string type;
    std::string text;
    int64_t dateMs = 0;
    uint64_t seq = 0;  // order of arrival; read state counts by it, not by date
    std::vector<AttachmentView> attachments;
};

struct Conversation {
    std::string key;  // "p:<low uid>:<high uid>" or "c:<chat id>"
    bool isChat = false;
    std::string chatId;
    std::string topic;
    std::vector<std::string> participants;
    std::vector<StoredMessage> messages;      // ascending by date, arrival order among equal dates
    std::map<std::string, uint64_t> readSeq;  // per user: everything up to this seq is read
};

// Private conversation id as a given user sees it: Base64 of "PRIVATE:" and
// the other user's id. The two users see the same conversation under different ids.
std::string privateConversationId(const std::string& otherUid);
// The other user's id from such an id, or nullopt when it is none.
std::optional<std::string> peerOfPrivateConversationId(const std::string& conversationId);

class Conversations {
  public:
    Conversation& privateBetween(const std::string& a, const std::string& b);
    // chatId empty: the next id of the service's own form. A given id must be
    // new, not empty-looking and not of the private form (kParam otherwise).
    Conversation& createChat(const std::string& topic, std::vector<std::string> participants,
                             const std::string& chatId = {});
    // The conversation `viewer` calls `conversationId`, or nullptr when it is
    // unknown or the viewer takes no part in it. A private conversation exists
    // from its first message on (privateBetween makes it).
    Conversation* forViewer(const std::string& viewer, const std::string& conversationId);
    const Conversation* forViewer(const std::string& viewer,
                                  const std::string& conversationId) const;
    Conversation* chat(const std::string& chatId);
    const Conversation* byKey(const std::string& key) const;

    std::string idFor(const Conversation& conversation, const std::string& viewer) const;
    // Conversations the viewer takes part in and that have a message, newest first.
    std::vector<const Conversation*> listFor(const std::string& viewer) const;

    StoredMessage& append(Conversation& conversation, StoredMessage message,
                          std::optional<int64_t> dateMs);
    std::string newAttachmentId();

    static int unread(const Conversation& conversation, const std::string& viewer);
    static void markRead(Conversation& conversation, const std::string& viewer, uint64_t upToSeq);
    static int64_t lastMessageTime(const Conversation& conversation);

    // Idempotent sending: the message a sender's uuid produced before.
    std::optional<std::string> sentBefore(const std::string& sender, const std::string& uuid) const;
    void rememberSent(const std::string& sender, const std::string& uuid,
                      const std::string& messageId);

  private:
    int64_t nextTime();

    std::map<std::string, Conversation> conversations_;
    std::map<std::pair<std::string, std::string>, std::string> sentByUuid_;
    uint64_t nextSeq_ = 1;
    uint64_t nextChat_ = 1;
    // Ids above 2^53, odd so that no double holds them: a client must keep them as text.
    uint64_t nextMessageId_ = (1ULL << 60) + 1;
    uint64_t nextAttachmentId_ = (1ULL << 61) + 1;
    int64_t lastTimeMs_ = 0;
};

}  // namespace quorvel_sim
