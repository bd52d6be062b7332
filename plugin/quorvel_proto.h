// CQuorvelProto: one Quorvel account inside the host.
//
// Threads: the host's threads call the virtual operations; one worker thread
// per online account runs login, friends loading and poll rounds; short
// threads run each send and each download. Locks (each held only for a short
// copy or update, never two at once, never during a request):
//   sessionLock  - sessionKey, sessionSecret, apiServer, ownUid
//   nameCacheLock - nameCache
//   sentIdsLock  - sentMessageIds
// announcedChats is touched by the worker thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/api_types.h"
#include "host/chat.h"
#include "host/event.h"
#include "host/history.h"
#include "host/lock.h"
#include "host/option.h"
#include "host/options.h"
#include "host/proto.h"
#include "receive/conversation_entry.h"

struct OutgoingText;
struct OutgoingPhoto;

class CQuorvelProto : public PROTO<CQuorvelProto> {
  public:
    CQuorvelProto(const char* module, const wchar_t* displayName);
    ~CQuorvelProto() override;

    // Host operations.
    intptr_t QueryCapabilities(int query, MCONTACT contact) override;
    intptr_t OfferFile(MCONTACT contact, const wchar_t* description,
                       std::span<const std::wstring> files) override;
    int SendText(MCONTACT contact, int flags, const char* text) override;
    int ChangeStatus(int status) override;
    HostWindow CreateAccountPage(HostWindow parent) override;
    int SetContactsOffline() override;
    void CompleteFileEvent(MEVENT event, FileRecord& record) override;
    void RequestStop() override;

    // Status control and the worker.
    void WorkerThread();

    // Signed API requests.
    ApiReply CallApi(const std::string& path, const ApiParams& params, bool isLoginCall);
    ApiReply CallBatch(const std::string& methods);

    // Login and session.
    bool PerformLogin();
    void AskVerification(const std::string& address);

    // Conversation polling.
    void PollConversations();
    void ProcessConversation(const ConversationEntry& entry);
    int64_t GetLastMsgTime(MCONTACT contact);
    void SetLastMsgTime(MCONTACT contact, int64_t value);
    // The unread messages a conversation without a mark is owed (keys::kPendingUnread).
    PendingUnread ReadPendingUnread(MCONTACT contact);
    void WritePendingUnread(MCONTACT contact, const PendingUnread& unread);
    void ClearPendingUnread(MCONTACT contact);
    // Users met in a round whose names are not known yet, each once, in the
    // order first met (the order the names are asked for).
    struct UnnamedUsers {
        std::vector<std::string> inOrder;
        std::unordered_set<std::string> noted;
    };
    void NoteUnnamedUser(UnnamedUsers& unnamedUsers, const std::string& uid);

    // Message retrieval and delivery.
    void FetchMessages(MCONTACT contact, const ConversationEntry& entry, int64_t since,
                       int32_t limit);

    // Friends and contact records.
    void LoadFriends();
    // `contacts`, when given, holds each user's contact (0 for none), as the
    // friends list found them just before.
    void LoadUserInfo(const std::vector<std::string>& uids,
                      const std::vector<MCONTACT>& contacts = {});
    MCONTACT FindContact(const std::string& uid);
    MCONTACT FindOrAddContact(const std::string& uid, bool temporary);
    std::wstring GetCachedName(const std::string& uid);

    // Group chat rooms.
    ChatRoom* SyncChatRoom(const ConversationEntry& entry);
    int OnChatOutgoingEvent(ChatOutgoingEvent& event);

    // Incoming photo download.
    intptr_t OnOfflineFile(std::unique_ptr<DownloadRequest> request);
    void DownloadPhoto(std::unique_ptr<DownloadRequest> request);
    void ReportDownloadProgress(int32_t bytesSoFar, DownloadRequest& request);

    // Sending.
    void SendTextThread(std::unique_ptr<OutgoingText> record);
    std::string ConversationIdOf(MCONTACT contact);
    std::string SendToConversation(const std::string& conversationId, const std::string& text,
                                   const std::string& photoToken, std::string& error);
    void SendPhotoThread(std::unique_ptr<OutgoingPhoto> record);
    bool UploadPhoto(const std::wstring& path, std::string& token);

    // Options.
    int OnOptionsInit(OptionsInitEvent& event);

    // Session state, under sessionLock.
    HostLock sessionLock;
    std::string sessionKey;
    std::string sessionSecret;
    std::string apiServer;
    std::string ownUid;

    std::atomic<bool> isOnline{false};
    std::atomic<bool> stopRequested{false};
    // True from the start of a worker until its very last step; a second
    // worker is never started while one still runs (isOnline alone turns false
    // before the worker has finished taking the account offline).
    std::atomic<bool> workerRunning{false};
    AutoResetEvent wakeEvent;

    std::unordered_map<std::string, std::wstring> nameCache;
    HostLock nameCacheLock;

    std::set<std::string> announcedChats;

    std::atomic<int32_t> sendSequence{0};

    std::set<std::string> sentMessageIds;
    HostLock sentIdsLock;

    CMOption<std::wstring> optLogin;
    CMOption<int32_t> optPollInterval;
};

// A text message on its way to the service; owned by its send thread.
struct OutgoingText {
    MCONTACT contact = 0;
    int32_t sequence = 0;
    std::string text;
};

// A photo on its way to the service; owned by its send thread. Its address is
// the transfer handle.
struct OutgoingPhoto {
    MCONTACT contact = 0;
    std::wstring path;
    std::wstring description;
};
