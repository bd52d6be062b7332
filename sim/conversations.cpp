/*
 * Keeps every conversation in one map under an internal key and translates the ids clients use to
 * and from those keys. A private conversation's client id names only the other user, so forViewer
 * and idFor need the viewer to map between the two. append stamps each message with an odd id, an
 * arrival sequence number and a date, and files it in date order; unread and markRead then work on
 * the sequence numbers alone. The counters behind ids, sequence numbers and times only ever grow.
 */
#include "sim/conversations.h"

#include <algorithm>
#include <chrono>

#include "sim/codec.h"
#include "sim/error.h"

namespace quorvel_sim {
namespace {

// Both prefixes sit inside the Base64 text; peerOfPrivateConversationId tells private ids from
// chat ids by decoding and checking for the private one.
constexpr std::string_view kPrivatePrefix = "PRIVATE:";
constexpr std::string_view kChatPrefix = "CHAT:";

int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Sorting the pair by string comparison lets both users reach the same key: ("42", "7") and ("7",
// "42") both give "p:42:7", because "4" sorts before "7".
std::string privateKey(const std::string& a, const std::string& b) {
    return a < b ? "p:" + a + ":" + b : "p:" + b + ":" + a;
}

}  // namespace

std::string privateConversationId(const std::string& otherUid) {
    return base64Encode(std::string(kPrivatePrefix) + otherUid);
}

// Only ids that decode, start with the private prefix and continue with digits alone qualify;
// anything else yields nullopt, and forViewer then treats the id as a chat id.
std::optional<std::string> peerOfPrivateConversationId(const std::string& conversationId) {
    auto decoded = base64Decode(conversationId);
    if (!decoded || decoded->rfind(kPrivatePrefix, 0) != 0) {
        return std::nullopt;
    }
    std::string uid = decoded->substr(kPrivatePrefix.size());
    if (!isAllDigits(uid)) {
        return std::nullopt;
    }
    return uid;
}

// The conversation is made on first use, with participants in argument order rather than sorted;
// idFor picks the other one either way.
Conversation& Conversations::privateBetween(const std::string& a, const std::string& b) {
    std::string key = privateKey(a, b);
    auto it = conversations_.find(key);
    if (it == conversations_.end()) {
        Conversation conversation;
        conversation.key = key;
        conversation.participants = {a, b};
        it = conversations_.emplace(key, std::move(conversation)).first;
    }
    return it->second;
}

Conversation& Conversations::createChat(const std::string& topic,
                                        std::vector<std::string> participants,
                                        const std::string& chatId) {
    Conversation conversation;
    // Generated ids count up from one past the base, so the first chat gets Base64 of
    // "CHAT:900000000000000001" and the next one ends in 2.
    if (chatId.empty()) {
        // Opaque to clients; built like the private ids only because the service does so.
        conversation.chatId = base64Encode(std::string(kChatPrefix) +
                                           std::to_string(900000000000000000ULL + nextChat_++));
    } else if (peerOfPrivateConversationId(chatId) || chat(chatId) != nullptr) {
        // A given id that decodes as a private id would be routed to a private conversation by
        // forViewer. One a chat already holds would make emplace keep the old entry and hand it
        // back.
        throw ServiceError(errc::kParam, "PARAM : chat id taken or of the private form");
    } else {
        // Any text at all, so that clients meet quotes, control characters and
        // the like in ids.
        conversation.chatId = chatId;
    }
    conversation.key = "c:" + conversation.chatId;
    conversation.isChat = true;
    conversation.topic = topic;
    conversation.participants = std::move(participants);
    std::string key = conversation.key;
    return conversations_.emplace(key, std::move(conversation)).first->second;
}

// The lookup lives in the const overload; this one removes const from its result, which is allowed
// because this object is non-const here.
Conversation* Conversations::forViewer(const std::string& viewer,
                                       const std::string& conversationId) {
    const auto& self = *this;
    return const_cast<Conversation*>(self.forViewer(viewer, conversationId));
}

const Conversation* Conversations::forViewer(const std::string& viewer,
                                             const std::string& conversationId) const {
    // The key pairs the viewer with the decoded peer, so one id leads to different conversations
    // for different viewers. An id naming the viewer themself yields nullptr.
    if (auto peer = peerOfPrivateConversationId(conversationId)) {
        if (*peer == viewer) {
            return nullptr;
        }
        auto it = conversations_.find(privateKey(viewer, *peer));
        return it == conversations_.end() ? nullptr : &it->second;
    }
    // Private keys already contain the viewer, but a chat must check that the viewer is among its
    // participants.
    const Conversation* found = byKey("c:" + conversationId);
    if (found == nullptr) {
        return nullptr;
    }
    const auto& people = found->participants;
    return std::find(people.begin(), people.end(), viewer) == people.end() ? nullptr : found;
}

Conversation* Conversations::chat(const std::string& chatId) {
    auto it = conversations_.find("c:" + chatId);
    return it == conversations_.end() ? nullptr : &it->second;
}

const Conversation* Conversations::byKey(const std::string& key) const {
    auto it = conversations_.find(key);
    return it == conversations_.end() ? nullptr : &it->second;
}

std::string Conversations::idFor(const Conversation& conversation,
                                 const std::string& viewer) const {
    if (conversation.isChat) {
        return conversation.chatId;
    }
    const auto& p = conversation.participants;
    // The id names whichever participant is not the viewer.
    return privateConversationId(p[0] == viewer ? p[1] : p[0]);
}

// Conversations with no messages are left out. stable_sort keeps map key order among conversations
// whose last messages share a date.
std::vector<const Conversation*> Conversations::listFor(const std::string& viewer) const {
    std::vector<const Conversation*> list;
    for (const auto& [_, conversation] : conversations_) {
        const auto& people = conversation.participants;
        if (!conversation.messages.empty() &&
            std::find(people.begin(), people.end(), viewer) != people.end()) {
            list.push_back(&conversation);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const Conversation* a, const Conversation* b) {
        return lastMessageTime(*a) > lastMessageTime(*b);
    });
    return list;
}

int64_t Conversations::nextTime() {
    // Strictly increasing, so that a client's "newer than my mark" never misses
    // a message that arrived within the same millisecond.
    lastTimeMs_ = std::max(wallClockMs(), lastTimeMs_ + 1);
    // If the clock reads 1000 twice, two calls return 1000 and 1001. If the clock goes back, times
    // keep counting up from the last one.
    return lastTimeMs_;
}

StoredMessage& Conversations::append(Conversation& conversation, StoredMessage message,
                                     std::optional<int64_t> dateMs) {
    message.id = std::to_string(nextMessageId_);
    // The step of 2 from an odd start yields 2^60+1, 2^60+3 and so on.
    nextMessageId_ += 2;
    message.seq = nextSeq_++;
    message.dateMs = dateMs ? *dateMs : nextTime();
    auto& list = conversation.messages;
    // upper_bound finds the first message dated later than the new one. A message with an explicit
    // earlier date lands in date order, and one with an equal date goes after the existing ones.
    auto pos = std::upper_bound(
        list.begin(), list.end(), message.dateMs,
        [](int64_t date, const StoredMessage& other) { return date < other.dateMs; });
    return *list.insert(pos, std::move(message));
}

std::string Conversations::newAttachmentId() {
    std::string id = std::to_string(nextAttachmentId_);
    nextAttachmentId_ += 2;
    return id;
}

// A viewer with no entry counts from 0, and since seq starts at 1 every other-authored message is
// unread. Messages of type "SYSTEM" never count.
int Conversations::unread(const Conversation& conversation, const std::string& viewer) {
    auto it = conversation.readSeq.find(viewer);
    uint64_t read = it == conversation.readSeq.end() ? 0 : it->second;
    int count = 0;
    for (const auto& message : conversation.messages) {
        if (message.seq > read && message.author != viewer && message.type != "SYSTEM") {
            ++count;
        }
    }
    return count;
}

void Conversations::markRead(Conversation& conversation, const std::string& viewer,
                             uint64_t upToSeq) {
    // operator[] creates the entry at 0 for a new viewer. The max keeps a repeated or lower mark
    // from moving the read state back.
    uint64_t& read = conversation.readSeq[viewer];
    read = std::max(read, upToSeq);
}

int64_t Conversations::lastMessageTime(const Conversation& conversation) {
    // The back is the latest because append keeps the list in date order.
    return conversation.messages.empty() ? 0 : conversation.messages.back().dateMs;
}

std::optional<std::string> Conversations::sentBefore(const std::string& sender,
                                                     const std::string& uuid) const {
    // Keys pair sender and uuid, so two senders can use the same uuid without clashing.
    auto it = sentByUuid_.find({sender, uuid});
    if (it == sentByUuid_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Conversations::rememberSent(const std::string& sender, const std::string& uuid,
                                 const std::string& messageId) {
    // A later call for the same pair overwrites the earlier message id.
    sentByUuid_[{sender, uuid}] = messageId;
}

}  // namespace quorvel_sim
