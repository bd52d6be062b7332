#pragma once
// The simulated social network as one thread-safe object: every public call
// takes the one mutex, so HTTP handlers, control calls, the auto-responder and
// tests may call it from any thread. Refusals are thrown as ServiceError.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/accounts.h"
#include "sim/conversations.h"
#include "sim/model.h"
#include "sim/photos.h"

namespace quorvel_sim {

class State {
  public:
    // sessionLifetime 0: sessions live until expireSessions.
    explicit State(std::chrono::seconds sessionLifetime);

    // Called after a message was stored, on the thread that stored it, with no
    // lock held. Set it before the state is shared.
    void setListener(std::function<void(const PostEvent&)> listener);

    // Users and friends.
    std::string addUser(const UserSpec& spec);
    void addFriendship(const std::string& a, const std::string& b);
    void setOnline(const std::string& uid, const std::string& online);
    // url: the address the login reply names (as a hostile service might);
    // empty: a new one on the web host at each login.
    void setVerificationRequired(const std::string& uid, bool required,
                                 const std::string& url = {});
    std::vector<std::string> friendsOf(const std::string& uid) const;
    std::vector<UserView> users(
        const std::vector<std::string>& uids) const;  // unknown ids left out

    // Login and sessions.
    LoginGrant loginWithPassword(const std::string& login, const std::string& password,
                                 bool genToken, bool verificationSupported);
    LoginGrant loginWithToken(const std::string& token, bool verificationSupported);
    SessionInfo session(const std::string& sessionKey) const;
    void expireSessions(const std::string& uid = {});  // empty: everyone's
    void revokeTokens(const std::string& uid = {});

    // Conversations. A new group chat starts with a "SYSTEM" message by its
    // creator, dated `createdMs` (default: now). chatId empty: a new id.
    std::string createGroupChat(const std::string& creator, const std::string& topic,
                                const std::vector<std::string>& members,
                                std::optional<int64_t> createdMs = std::nullopt,
                                const std::string& chatId = {});
    void setChatTopic(const std::string& chatId, const std::string& topic);
    void addChatMember(const std::string& chatId, const std::string& uid);
    PostedMessage post(const PostSpec& spec);
    // The API's send: idempotent on (sender, uuid) when uuid is not empty.
    std::string send(const std::string& sender, const std::string& conversationId,
                     const std::string& text, const std::string& uuid,
                     const std::vector<std::string>& photoTokens);
    std::vector<ConversationView> conversations(const std::string& viewer, std::size_t limit) const;
    // The newest `count` messages, newest first; with markAsRead everything in
    // the conversation up to the newest one returned becomes read for the viewer.
    std::vector<MessageView> latestMessages(const std::string& viewer,
                                            const std::string& conversationId, std::size_t count,
                                            bool markAsRead);
    // All messages, oldest first; reads nothing. Throws kNotFound like the API.
    std::vector<MessageView> messages(const std::string& viewer,
                                      const std::string& conversationId) const;
    int unreadCount(const std::string& viewer, const std::string& conversationId) const;
    // Waits until the conversation holds at least `count` messages for the
    // viewer, or `timeout` passed; true when it does. For tests and tools that
    // must see the effect of a request that is still running.
    bool waitForMessages(const std::string& viewer, const std::string& conversationId,
                         std::size_t count, std::chrono::milliseconds timeout) const;

    // Photos.
    std::string newUploadId(const std::string& uid);  // one-time, bound to the user
    std::vector<std::pair<std::string, std::string>> acceptUpload(
        const std::string& uploadId, const std::vector<std::string>& files);
    std::vector<PhotoResource> photoResources(const std::string& viewer,
                                              const std::vector<std::string>& attachmentIds) const;
    std::optional<Picture> picture(const std::string& attachmentId) const;

  private:
    std::vector<AttachmentView> attachPhotos(const Conversation& conversation,
                                             std::vector<StoredPhoto> photos,
                                             const std::vector<std::string>& otherTypes);
    PostEvent eventFor(const Conversation& conversation, const StoredMessage& message) const;
    void notify(const PostEvent& event) const;
    // The conversation, nullptr for a private one that has no message yet;
    // throws kNotFound when the viewer cannot name it.
    const Conversation* findVisible(const std::string& viewer,
                                    const std::string& conversationId) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable posted_;  // notified after every stored message
    Accounts accounts_;
    Conversations conversations_;
    PhotoStore photos_;
    std::function<void(const PostEvent&)> listener_;
};

}  // namespace quorvel_sim
