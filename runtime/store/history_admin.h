// The host program's side of the history: what the messenger itself (not a
// protocol) stores and reads.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "host/history.h"
#include "host/types.h"
#include "runtime/base/subscription.h"

namespace runtime {

// Stores a message the user sent to the contact (flags kEventFlagSent, type
// kEventTypeMessage) with the service's id of it, when known. Returns the
// event, 0 when the contact is unknown, no profile is open, or the history
// holds a message of the contact's module with that server id already (the
// service's copy, fetched back first). The look for that copy and the insert
// are one step under the store's lock: a copy stored meanwhile by another
// thread, or a crash, can never leave the message twice in the history.
MEVENT addSentMessageEvent(MCONTACT contact, uint32_t timestamp, std::string_view text,
                           std::string_view serverId = {});

// Test seam: called on the storing thread after an event's place in the
// history is reserved and before the event is stored, with no lock held
// (nullptr: none). Lets a test store a competing event at that moment.
using BeforeEventStored = std::function<void(MCONTACT contact, std::string_view serverId)>;
void setBeforeEventStoredForTesting(BeforeEventStored hook);

// Stores a file the user sent to the contact (flags kEventFlagSent, type
// kEventTypeFile); the record's private data is not kept. Returns the event,
// 0 when the contact is unknown or no profile is open.
MEVENT addSentFileEvent(MCONTACT contact, uint32_t timestamp, const FileRecord& file);

// Gives a stored event the service's id of its message, as the send's success
// acknowledgement carries it, so that findEventByServerId() finds it. False
// (nothing changed) when the event is unknown or another event of its module
// and type already has that id.
bool setEventServerId(MEVENT event, std::string_view serverId);

// The contact's events, oldest first (by time, then by id).
std::vector<StoredEvent> listContactEvents(MCONTACT contact);

// How many of the contact's events came from others (no kEventFlagSent) and
// are not marked read (kEventFlagRead) yet; notices (kEventFlagNotice) never count.
std::size_t countUnreadEvents(MCONTACT contact);
// Marks the events read; ids that name no event are skipped. Read flags are
// kept with the events, so they hold after a restart. False when the profile
// could not be written (nothing marked then).
bool markEventsRead(const std::vector<MEVENT>& events);

// Keeps a callback subscribed to "event added" until destroyed. Callbacks
// run on the thread that added the event, after the store released all its
// locks, one call at a time per subscription. Destroying the subscription
// waits for a call in progress on another thread (so the callback's captures
// may die right after), and may also be done from inside the callback.
using EventSubscription = Subscription;

using EventAddedCallback = std::function<void(const StoredEvent&)>;
// Every event added to the history from now on, by any path, in any profile.
[[nodiscard]] EventSubscription subscribeEventAdded(EventAddedCallback callback);

// Every named event value set from now on (setEventValue: "ft" while a file
// arrives), whatever its event. Callbacks run on the thread that set the
// value, after the store released its locks; a callback is not called again
// once its Subscription is gone (ending it waits for a call in progress).
using EventValueCallback = std::function<void(MEVENT event, std::string_view name, uint32_t value)>;
[[nodiscard]] Subscription subscribeEventValues(EventValueCallback callback);

}  // namespace runtime
