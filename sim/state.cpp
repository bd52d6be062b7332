/*
 * Holds the simulated service's accounts, conversations and photos behind one mutex that every
 * public method takes; the unnamed-namespace helpers and attachPhotos, eventFor and findVisible
 * run only with it already held. Posting goes through post or send: each validates, appends the
 * message, marks it read for its author and builds a PostEvent under the lock, then calls notify
 * after releasing it. Photos move from an upload id to per-file tokens, from tokens into a message
 * through send, and are then served by photoResources and picture.
 */
#include "sim/state.h"

#include <algorithm>

#include "sim/error.h"

namespace quorvel_sim {
namespace {

MessageView viewOf(const StoredMessage& message) {
    return MessageView{message.id,   message.author, message.type,
                       message.text, message.dateMs, message.attachments};
}

bool takesPart(const Conversation& conversation, const std::string& uid) {
    const auto& people = conversation.participants;
    return std::find(people.begin(), people.end(), uid) != people.end();
}

}  // namespace

State::State(std::chrono::seconds sessionLifetime) : accounts_(sessionLifetime) {}

void State::setListener(std::function<void(const PostEvent&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// The listener is copied under the lock and called after it is released, so a listener that calls
// back into State does not deadlock on the non-recursive mutex; notify_all wakes waitForMessages,
// whose predicate rechecks under the lock.
void State::notify(const PostEvent& event) const {
    std::function<void(const PostEvent&)> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    posted_.notify_all();
    if (listener) {
        listener(event);
    }
}

std::string State::addUser(const UserSpec& spec) {
    std::lock_guard lock(mutex_);
    return accounts_.add(spec);
}

void State::addFriendship(const std::string& a, const std::string& b) {
    std::lock_guard lock(mutex_);
    accounts_.befriend(a, b);
}

void State::setOnline(const std::string& uid, const std::string& online) {
    std::lock_guard lock(mutex_);
    accounts_.get(uid).online = online;
}

void State::setVerificationRequired(const std::string& uid, bool required, const std::string& url) {
    std::lock_guard lock(mutex_);
    User& user = accounts_.get(uid);
    user.verificationRequired = required;
    user.verificationUrl = url;
}

// An unknown uid yields an empty list instead of an error.
std::vector<std::string> State::friendsOf(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    const User* user = accounts_.find(uid);
    return user == nullptr ? std::vector<std::string>{} : user->friends;
}

std::vector<UserView> State::users(const std::vector<std::string>& uids) const {
    std::lock_guard lock(mutex_);
    std::vector<UserView> result;
    for (const auto& uid : uids) {
        // Unknown uids are skipped, so the result can be shorter than `uids`; it keeps their
        // order.
        if (const User* user = accounts_.find(uid)) {
            result.push_back(UserView{user->uid, user->firstName, user->lastName, user->online});
        }
    }
    return result;
}

LoginGrant State::loginWithPassword(const std::string& login, const std::string& password,
                                    bool genToken, bool verificationSupported) {
    std::lock_guard lock(mutex_);
    return accounts_.loginWithPassword(login, password, genToken, verificationSupported);
}

LoginGrant State::loginWithToken(const std::string& token, bool verificationSupported) {
    std::lock_guard lock(mutex_);
    return accounts_.loginWithToken(token, verificationSupported);
}

SessionInfo State::session(const std::string& sessionKey) const {
    std::lock_guard lock(mutex_);
    return accounts_.session(sessionKey);
}

void State::expireSessions(const std::string& uid) {
    std::lock_guard lock(mutex_);
    accounts_.expireSessions(uid);
}

void State::revokeTokens(const std::string& uid) {
    std::lock_guard lock(mutex_);
    accounts_.revokeTokens(uid);
}

std::string State::createGroupChat(const std::string& creator, const std::string& topic,
                                   const std::vector<std::string>& members,
                                   std::optional<int64_t> createdMs, const std::string& chatId) {
    std::lock_guard lock(mutex_);
    const User& owner = accounts_.get(creator);
    // The creator comes first and duplicates are dropped: creator u1 with members {u2, u1, u2}
    // gives participants {u1, u2}.
    std::vector<std::string> people{creator};
    for (const auto& uid : members) {
        accounts_.get(uid);
        if (std::find(people.begin(), people.end(), uid) == people.end()) {
            people.push_back(uid);
        }
    }
    Conversation& chat = conversations_.createChat(topic, people, chatId);
    StoredMessage created;
    created.author = creator;
    created.type = "SYSTEM";
    created.text = owner.firstName + " created the chat";
    const StoredMessage& stored = conversations_.append(chat, std::move(created), createdMs);
    // Marked read for the creator alone, up to the creation notice's sequence number.
    Conversations::markRead(chat, creator, stored.seq);
    return chat.chatId;
}

void State::setChatTopic(const std::string& chatId, const std::string& topic) {
    std::lock_guard lock(mutex_);
    Conversation* chat = conversations_.chat(chatId);
    if (chat == nullptr) {
        throw ServiceError(errc::kNotFound, "NOT_FOUND : no chat " + chatId);
    }
    chat->topic = topic;
}

void State::addChatMember(const std::string& chatId, const std::string& uid) {
    std::lock_guard lock(mutex_);
    accounts_.get(uid);
    Conversation* chat = conversations_.chat(chatId);
    if (chat == nullptr) {
        throw ServiceError(errc::kNotFound, "NOT_FOUND : no chat " + chatId);
    }
    // Adding a member who already takes part changes nothing.
    if (!takesPart(*chat, uid)) {
        chat->participants.push_back(uid);
    }
}

// Requires mutex_ held. Each photo gets its chosenId or the next free attachment id and is stamped
// with the conversation key, which photoResources later checks against the viewer; the other types
// only get ids and are listed after all photos.
std::vector<AttachmentView> State::attachPhotos(const Conversation& conversation,
                                                std::vector<StoredPhoto> photos,
                                                const std::vector<std::string>& otherTypes) {
    std::vector<AttachmentView> attachments;
    for (auto& photo : photos) {
        std::string id = photo.chosenId.empty() ? conversations_.newAttachmentId() : photo.chosenId;
        photo.conversationKey = conversation.key;
        photos_.attach(id, std::move(photo));
        attachments.push_back(AttachmentView{"PHOTO", id});
    }
    for (const auto& type : otherTypes) {
        attachments.push_back(AttachmentView{type, conversations_.newAttachmentId()});
    }
    return attachments;
}

PostEvent State::eventFor(const Conversation& conversation, const StoredMessage& message) const {
    PostEvent event;
    event.author = message.author;
    event.text = message.text;
    if (conversation.isChat) {
        event.chatId = conversation.chatId;
    } else {
        const auto& p = conversation.participants;
        // A private conversation is taken to have two participants; the peer is whichever one is
        // not the author.
        event.peer = p[0] == message.author ? p[1] : p[0];
    }
    for (const auto& attachment : message.attachments) {
        // photoCount counts only attachments typed PHOTO, not the other types.
        event.photoCount += attachment.type == "PHOTO" ? 1 : 0;
    }
    return event;
}

PostedMessage State::post(const PostSpec& spec) {
    PostedMessage posted;
    PostEvent event;
    {
        std::lock_guard lock(mutex_);
        accounts_.get(spec.author);
        Conversation* conversation = nullptr;
        if (!spec.chatId.empty()) {
            conversation = conversations_.chat(spec.chatId);
            // A chat the author does not take part in is reported as missing, not as forbidden.
            if (conversation == nullptr || !takesPart(*conversation, spec.author)) {
                throw ServiceError(errc::kNotFound, "NOT_FOUND : no such chat for this author");
            }
        } else {
            accounts_.get(spec.peer);
            if (spec.peer == spec.author) {
                throw ServiceError(errc::kParam, "PARAM : no conversation with oneself");
            }
            conversation = &conversations_.privateBetween(spec.author, spec.peer);
        }
        // The type and photo checks come before attachPhotos, so a rejected post stores no photos.
        if (spec.type != "USER" && spec.type != "SYSTEM") {
            throw ServiceError(errc::kParam, "PARAM : message type is USER or SYSTEM");
        }
        std::vector<StoredPhoto> photos;
        for (std::size_t i = 0; i < spec.photos.size(); ++i) {
            const PhotoSpec& photo = spec.photos[i];
            std::string type = sniffImageType(photo.bytes);
            if (type.empty()) {
                throw ServiceError(errc::kParam, "PARAM : a photo is no image");
            }
            // Photo i takes photoIds[i] when there is one: three photos with photoIds {p1} become
            // p1 plus two fresh ids.
            photos.push_back(StoredPhoto{photo.bytes,
                                         type,
                                         photo.withLarge,
                                         {},
                                         i < spec.photoIds.size() ? spec.photoIds[i] : ""});
        }
        StoredMessage message;
        message.author = spec.author;
        message.type = spec.type;
        message.text = spec.text;
        message.attachments = attachPhotos(*conversation, std::move(photos), spec.otherAttachments);
        const StoredMessage& stored =
            conversations_.append(*conversation, std::move(message), spec.dateMs);
        // Moves the author's read position to the new message.
        Conversations::markRead(*conversation, spec.author, stored.seq);
        posted.messageId = stored.id;
        for (const auto& attachment : stored.attachments) {
            posted.attachmentIds.push_back(attachment.id);
        }
        // The id of the conversation as the author sees it.
        posted.conversationId = conversations_.idFor(*conversation, spec.author);
        event = eventFor(*conversation, stored);
    }
    notify(event);
    return posted;
}

std::string State::send(const std::string& sender, const std::string& conversationId,
                        const std::string& text, const std::string& uuid,
                        const std::vector<std::string>& photoTokens) {
    PostEvent event;
    std::string messageId;
    {
        std::lock_guard lock(mutex_);
        // A repeated uuid from the same sender returns the earlier message id before any other
        // check and posts nothing.
        if (!uuid.empty()) {
            if (auto earlier = conversations_.sentBefore(sender, uuid)) {
                return *earlier;
            }
        }
        Conversation* conversation = conversations_.forViewer(sender, conversationId);
        if (conversation == nullptr) {
            // An id with no visible conversation is read as a private one with a peer; the peer
            // must exist and must not be the sender.
            auto peer = peerOfPrivateConversationId(conversationId);
            if (!peer || *peer == sender || accounts_.find(*peer) == nullptr) {
                throw ServiceError(errc::kNotFound, "NOT_FOUND : conversation not found");
            }
            conversation = &conversations_.privateBetween(sender, *peer);
        }
        // Every token is checked before any is taken, so one bad token leaves all of them unused
        // and nothing is posted.
        for (const auto& token : photoTokens) {
            if (!photos_.hasToken(sender, token)) {
                throw ServiceError(errc::kNotFound, "NOT_FOUND : photo token unknown or used");
            }
        }
        // Text and photos are each optional, but not both.
        if (text.empty() && photoTokens.empty()) {
            throw ServiceError(errc::kParam, "PARAM : the message is empty");
        }
        std::vector<StoredPhoto> photos;
        for (const auto& token : photoTokens) {
            photos.push_back(photos_.takeToken(sender, token));
        }
        StoredMessage message;
        message.author = sender;
        message.type = "USER";
        message.text = text;
        message.attachments = attachPhotos(*conversation, std::move(photos), {});
        const StoredMessage& stored =
            conversations_.append(*conversation, std::move(message), std::nullopt);
        Conversations::markRead(*conversation, sender, stored.seq);
        messageId = stored.id;
        if (!uuid.empty()) {
            // Recorded only after a successful append, so a failed send can be retried with the
            // same uuid.
            conversations_.rememberSent(sender, uuid, messageId);
        }
        event = eventFor(*conversation, stored);
    }
    notify(event);
    return messageId;
}

std::vector<ConversationView> State::conversations(const std::string& viewer,
                                                   std::size_t limit) const {
    std::lock_guard lock(mutex_);
    std::vector<ConversationView> views;
    // Stops after `limit` entries in the order listFor gives; a limit of 0 gives an empty list.
    for (const Conversation* conversation : conversations_.listFor(viewer)) {
        if (views.size() >= limit) {
            break;
        }
        views.push_back(ConversationView{
            conversations_.idFor(*conversation, viewer), conversation->isChat, conversation->topic,
            Conversations::lastMessageTime(*conversation),
            Conversations::unread(*conversation, viewer), conversation->participants});
    }
    return views;
}

// Requires mutex_ held. Returns the conversation, nullptr for a well-formed private id naming
// another existing user with no conversation yet, and throws NOT_FOUND for everything else.
const Conversation* State::findVisible(const std::string& viewer,
                                       const std::string& conversationId) const {
    const Conversation* conversation = conversations_.forViewer(viewer, conversationId);
    if (conversation != nullptr) {
        return conversation;
    }
    // A private conversation without messages yet reads as empty, like the service's.
    auto peer = peerOfPrivateConversationId(conversationId);
    if (peer && *peer != viewer && accounts_.find(*peer) != nullptr) {
        return nullptr;
    }
    throw ServiceError(errc::kNotFound, "NOT_FOUND : conversation not found");
}

std::vector<MessageView> State::latestMessages(const std::string& viewer,
                                               const std::string& conversationId, std::size_t count,
                                               bool markAsRead) {
    std::lock_guard lock(mutex_);
    if (findVisible(viewer, conversationId) == nullptr) {
        return {};
    }
    // Looked up again because findVisible returns only a const pointer.
    Conversation* conversation = conversations_.forViewer(viewer, conversationId);
    std::vector<MessageView> views;
    const auto& list = conversation->messages;
    // Newest first, at most `count`: with five messages and count 2 the result is the fifth, then
    // the fourth.
    for (auto it = list.rbegin(); it != list.rend() && views.size() < count; ++it) {
        views.push_back(viewOf(*it));
    }
    if (markAsRead) {
        // The newest messages were shown, so everything that has arrived is seen.
        uint64_t newestSeq = 0;
        // The read mark goes to the highest seq among all messages, not only those returned, even
        // when count is 0.
        for (const auto& message : list) {
            newestSeq = std::max(newestSeq, message.seq);
        }
        Conversations::markRead(*conversation, viewer, newestSeq);
    }
    return views;
}

std::vector<MessageView> State::messages(const std::string& viewer,
                                         const std::string& conversationId) const {
    std::lock_guard lock(mutex_);
    std::vector<MessageView> views;
    const Conversation* conversation = findVisible(viewer, conversationId);
    if (conversation != nullptr) {
        // In stored order, the reverse of latestMessages.
        for (const auto& message : conversation->messages) {
            views.push_back(viewOf(message));
        }
    }
    return views;
}

bool State::waitForMessages(const std::string& viewer, const std::string& conversationId,
                            std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Woken by notify after each post or send; an id that findVisible rejects throws out of the
    // wait, and on timeout the result is the predicate's last value.
    return posted_.wait_for(lock, timeout, [&] {
        const Conversation* conversation = findVisible(viewer, conversationId);
        return conversation != nullptr && conversation->messages.size() >= count;
    });
}

int State::unreadCount(const std::string& viewer, const std::string& conversationId) const {
    std::lock_guard lock(mutex_);
    // No throw here: an unknown or not yet started conversation reads as 0 unread.
    const Conversation* conversation = conversations_.forViewer(viewer, conversationId);
    return conversation == nullptr ? 0 : Conversations::unread(*conversation, viewer);
}

std::string State::newUploadId(const std::string& uid) {
    std::lock_guard lock(mutex_);
    // PhotoStore has no lock of its own; these wrappers give it State's.
    return photos_.newUpload(uid);
}

std::vector<std::pair<std::string, std::string>> State::acceptUpload(
    const std::string& uploadId, const std::vector<std::string>& files) {
    std::lock_guard lock(mutex_);
    return photos_.acceptUpload(uploadId, files);
}

std::vector<PhotoResource> State::photoResources(
    const std::string& viewer, const std::vector<std::string>& attachmentIds) const {
    std::lock_guard lock(mutex_);
    std::vector<PhotoResource> resources;
    // Unknown ids and photos from conversations the viewer does not take part in are skipped
    // silently, so the result can be shorter than the request.
    for (const auto& id : attachmentIds) {
        const StoredPhoto* photo = photos_.byAttachment(id);
        if (photo == nullptr) {
            continue;
        }
        const Conversation* home = conversations_.byKey(photo->conversationKey);
        if (home != nullptr && takesPart(*home, viewer)) {
            resources.push_back(PhotoStore::resource(id, *photo));
        }
    }
    return resources;
}

// Takes no viewer: any attached id yields a copy of its bytes and content type; unknown ids give
// nullopt.
std::optional<Picture> State::picture(const std::string& attachmentId) const {
    std::lock_guard lock(mutex_);
    const StoredPhoto* photo = photos_.byAttachment(attachmentId);
    if (photo == nullptr) {
        return std::nullopt;
    }
    return Picture{photo->bytes, photo->contentType};
}

}  // namespace quorvel_sim
