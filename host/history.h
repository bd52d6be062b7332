// The message history and the receive chain.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"

// What a protocol fills in for one incoming event.
//
// A notice (flags kEventFlagNotice, type kEventTypeMessage, stored through
// "/RecvMessage") is the host speaking about the conversation, for instance
// to say that some of its messages could not be fetched: its text is already
// in the user's words (translated), it is shown as a notice rather than as a
// line of the contact, and it never counts as unread. Give it a server id of
// its own (one the service cannot give a message) so that telling the same
// thing again is refused as a duplicate.
struct EventRecord {
    uint32_t timestamp = 0;  // seconds
    uint32_t flags = 0;      // kEventFlag*
    std::string text;        // UTF-8
    std::string serverId;    // the service's id of the message, or empty
    std::string userId;      // the author, for chat rooms; else empty
};

// The file part of a file event.
struct FileRecord {
    // The protocol's own data about the file; the host hands the record to the
    // account's CompleteFileEvent when it stores the event.
    std::any privateData;
    std::string fileName;     // UTF-8
    std::string description;  // UTF-8
    std::string address;      // where the file can be fetched, once known
    bool unicode = true;
};

inline constexpr std::string_view kRecvMessageService = "/RecvMessage";
inline constexpr std::string_view kRecvFileService = "/RecvFile";

struct ReceiveRequest {
    MCONTACT contact = 0;
    std::string service;  // kRecvMessageService or kRecvFileService
    EventRecord event;
    std::optional<FileRecord> file;  // for kRecvFileService
};

// Stores an incoming event of the contact's module in the history. Returns
// the stored event, or 0 when the history refused it (a duplicate server id
// for the same event type, an unknown contact, a failed write). flags is
// reserved (0).
//
// Threads: callable from any thread. For a file event it calls the account's
// CompleteFileEvent on the caller's thread, before the event is stored and
// with no lock of the store held (so CompleteFileEvent may read or write
// settings and the history). The host's "event added" subscribers then run on
// the same thread before this returns. An event reported stored is on disk
// when the host next writes the account's settings (for instance a mark
// saying how far the account has fetched): a crash cannot keep the mark and
// lose the event.
MEVENT passToReceiveChain(int flags, ReceiveRequest request);

// The first event of the module carrying this server id, of any type; 0 if none.
MEVENT findEventByServerId(std::string_view module, std::string_view serverId);
// The same, for events of one type (kEventType*) only: tells whether an event
// that passToReceiveChain refused is in the history already (a duplicate) or
// was not stored at all.
MEVENT findEventByServerId(std::string_view module, int type, std::string_view serverId);

struct StoredEvent {
    MEVENT id = 0;
    MCONTACT contact = 0;
    std::string module;
    int type = kEventTypeMessage;
    EventRecord record;
    std::optional<FileRecord> file;  // for kEventTypeFile (privateData is never stored)
};
std::optional<StoredEvent> readEvent(MEVENT event);

// Sets a named 32-bit value of an event ("ft": bytes of the file received).
void setEventValue(MEVENT event, std::string_view name, uint32_t value);
std::optional<uint32_t> readEventValue(MEVENT event, std::string_view name);

// A request of the host to fetch the file of a file event, handed to a
// protocol's "/OfflineFile" service. The protocol owns it from then on.
struct DownloadRequest {
    MEVENT event = 0;
    std::wstring targetPath;  // receives the address instead when addressOnly
    std::function<void(DownloadRequest&)> onComplete;
    bool addressOnly = false;
};
// Tells the host the request is complete (runs its completion callback).
void completeDownloadRequest(DownloadRequest& request);

inline constexpr std::string_view kOfflineFileService = "/OfflineFile";
