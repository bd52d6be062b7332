// The host's history functions (host/history.h) and the host program's
// (history_admin.h) over the open profile.
#include <mutex>
#include <string>

#include "host/history.h"
#include "runtime/store/event_notifier.h"
#include "runtime/store/file_event_hook.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile_state.h"

using runtime::store::logFailure;
using runtime::store::OpenProfile;
using runtime::store::WhenClosed;
using runtime::store::withProfile;

namespace {

// A place in the history taken before the event is stored.
struct Reservation {
    uint64_t generation = 0;
    std::string module;
    MEVENT id = 0;
};

std::optional<Reservation> reserve(std::string_view operation, MCONTACT contact, int type,
                                   std::string_view serverId) {
    return withProfile(
        operation, std::optional<Reservation>{},
        [&](OpenProfile& profile) -> std::optional<Reservation> {
            auto module = profile.contacts.module(contact);
            if (module.empty()) {
                logFailure(operation, "contact " + std::to_string(contact) + " does not exist");
                return std::nullopt;
            }
            if (profile.history.isDuplicate(module, type, serverId))
                return std::nullopt;
            MEVENT id = profile.history.reserveId();
            if (id == 0) {
                logFailure(operation, "the history has run out of event numbers");
                return std::nullopt;
            }
            return Reservation{profile.generation, std::string(module), id};
        },
        WhenClosed::Log);
}

std::mutex beforeStoredMutex;
runtime::BeforeEventStored beforeStored;  // under beforeStoredMutex

// Stores the event under its reservation and tells the subscribers.
MEVENT storeEvent(std::string_view operation, const Reservation& reservation, MCONTACT contact,
                  int type, const EventRecord& record, const FileRecord* file) {
    runtime::BeforeEventStored hook;
    {
        std::lock_guard<std::mutex> lock(beforeStoredMutex);
        hook = beforeStored;
    }
    if (hook)
        hook(contact, record.serverId);
    auto stored = withProfile(
        operation, std::optional<StoredEvent>{},
        [&](OpenProfile& profile) -> std::optional<StoredEvent> {
            // The profile may have been closed while no lock was held.
            if (profile.generation != reservation.generation)
                return std::nullopt;
            return profile.history.insert(reservation.id, contact, type, record, file);
        },
        WhenClosed::Log);
    if (!stored)
        return 0;
    runtime::store::notifyEventAdded(*stored);
    return stored->id;
}

// Lets the receiving account move what it attached to the file record into
// the fields that are stored. Runs with no store lock held: it is the
// protocol's code.
void completeFileEvent(const Reservation& reservation, FileRecord& file) {
    const auto complete = runtime::store::fileEventCompleter();
    if (complete == nullptr)
        return;
    try {
        complete(reservation.module, reservation.id, file);
    } catch (const std::exception& e) {
        logFailure("passToReceiveChain", std::string("CompleteFileEvent: ") + e.what());
    }
}

}  // namespace

MEVENT passToReceiveChain(int /*flags*/, ReceiveRequest request) {
    constexpr std::string_view kOperation = "passToReceiveChain";
    int type = kEventTypeMessage;
    if (request.service == kRecvFileService) {
        if (!request.file) {
            logFailure(kOperation, "a file event without its file record");
            return 0;
        }
        type = kEventTypeFile;
    } else if (request.service != kRecvMessageService) {
        logFailure(kOperation, "no receive service \"" + request.service + "\"");
        return 0;
    }
    auto reservation = reserve(kOperation, request.contact, type, request.event.serverId);
    if (!reservation)
        return 0;
    FileRecord* file = type == kEventTypeFile ? &*request.file : nullptr;
    if (file != nullptr)
        completeFileEvent(*reservation, *file);
    return storeEvent(kOperation, *reservation, request.contact, type, request.event, file);
}

MEVENT findEventByServerId(std::string_view module, std::string_view serverId) {
    return withProfile("findEventByServerId", MEVENT{0}, [&](OpenProfile& profile) {
        return profile.history.findByServerId(module, serverId);
    });
}

MEVENT findEventByServerId(std::string_view module, int type, std::string_view serverId) {
    return withProfile("findEventByServerId", MEVENT{0}, [&](OpenProfile& profile) {
        return profile.history.findByServerId(module, type, serverId);
    });
}

std::optional<StoredEvent> readEvent(MEVENT event) {
    return withProfile("readEvent", std::optional<StoredEvent>{},
                       [&](OpenProfile& profile) { return profile.history.read(event); });
}

void setEventValue(MEVENT event, std::string_view name, uint32_t value) {
    const bool stored = withProfile(
        "setEventValue", false,
        [&](OpenProfile& profile) {
            if (profile.history.setValue(event, name, value))
                return true;
            logFailure("setEventValue", "event " + std::to_string(event) + " does not exist");
            return false;
        },
        WhenClosed::Log);
    if (stored)
        runtime::store::notifyEventValue(event, name, value);
}

std::optional<uint32_t> readEventValue(MEVENT event, std::string_view name) {
    return withProfile("readEventValue", std::optional<uint32_t>{},
                       [&](OpenProfile& profile) { return profile.history.value(event, name); });
}

void completeDownloadRequest(DownloadRequest& request) {
    if (request.onComplete)
        request.onComplete(request);
}

namespace runtime {

void setBeforeEventStoredForTesting(BeforeEventStored hook) {
    std::lock_guard<std::mutex> lock(beforeStoredMutex);
    beforeStored = std::move(hook);
}

MEVENT addSentMessageEvent(MCONTACT contact, uint32_t timestamp, std::string_view text,
                           std::string_view serverId) {
    constexpr std::string_view kOperation = "addSentMessageEvent";
    // The insert checks the server id once more under the store's lock.
    auto reservation = reserve(kOperation, contact, kEventTypeMessage, serverId);
    if (!reservation)
        return 0;
    EventRecord record;
    record.timestamp = timestamp;
    record.flags = kEventFlagSent;
    record.text = std::string(text);
    record.serverId = std::string(serverId);
    return storeEvent(kOperation, *reservation, contact, kEventTypeMessage, record, nullptr);
}

MEVENT addSentFileEvent(MCONTACT contact, uint32_t timestamp, const FileRecord& file) {
    constexpr std::string_view kOperation = "addSentFileEvent";
    auto reservation = reserve(kOperation, contact, kEventTypeFile, {});
    if (!reservation)
        return 0;
    EventRecord record;
    record.timestamp = timestamp;
    record.flags = kEventFlagSent;
    FileRecord stored = file;
    stored.privateData.reset();
    return storeEvent(kOperation, *reservation, contact, kEventTypeFile, record, &stored);
}

bool setEventServerId(MEVENT event, std::string_view serverId) {
    return withProfile(
        "setEventServerId", false,
        [&](OpenProfile& profile) { return profile.history.setServerId(event, serverId); },
        WhenClosed::Log);
}

std::vector<StoredEvent> listContactEvents(MCONTACT contact) {
    return withProfile("listContactEvents", std::vector<StoredEvent>{}, [&](OpenProfile& profile) {
        return profile.history.contactEvents(contact);
    });
}

std::size_t countUnreadEvents(MCONTACT contact) {
    return withProfile("countUnreadEvents", std::size_t{0},
                       [&](OpenProfile& profile) { return profile.history.unreadCount(contact); });
}

bool markEventsRead(const std::vector<MEVENT>& events) {
    if (events.empty())
        return true;
    return withProfile(
        "markEventsRead", false,
        [&](OpenProfile& profile) {
            profile.history.markRead(events);
            return true;
        },
        WhenClosed::Log);
}

}  // namespace runtime
