// Group-chat rooms: host/chat.h and the host program's view of them.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "host/chat.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/guarded_callback.h"
#include "runtime/log/log.h"

namespace runtime::chat {
namespace {

// Byte marker of a room contact: openChatRoom writes it as 1, and existingRoomContact requires it
// to read 1.
constexpr std::string_view kChatRoomSetting = "ChatRoom";

struct RoomRecord {
    // Owns the ChatRoom whose address the host holds; title and members live on ChatRoom itself
    // and change under State::mutex.
    std::unique_ptr<ChatRoom> room;
    std::vector<std::wstring> groups;
    bool ready = false;
    // Zero until controlChatRoom or controlAllChatRooms stores a command.
    int lastControl = 0;
};

using GuardedObserver = frame::GuardedCallback<Observer>;

struct State {
    std::mutex mutex;  // guards everything below and the rooms' fields
    std::map<std::string, std::wstring, std::less<>> providers;
    std::vector<std::unique_ptr<RoomRecord>> rooms;
    // Held as shared_ptr so notify's copy keeps each entry alive for its round even if the entry's
    // Subscription removes it from this list meanwhile.
    std::vector<std::shared_ptr<GuardedObserver>> observers;
    // Serialises openChatRoom, which talks to the store without holding mutex.
    std::mutex opening;
};

State& state() {
    // Allocated once and never deleted, so the state stays usable until the process ends,
    // including from destructors that run during static teardown.
    static auto* instance = new State;
    return *instance;
}

// Compares addresses, so only pointers from openChatRoom or lookupChatRoom for rooms still open
// match; the caller holds s.mutex.
RoomRecord* findRecord(State& s, const ChatRoom* room) {
    for (const auto& record : s.rooms) {
        if (record->room.get() == room)
            return record.get();
    }
    return nullptr;
}

// Returns the first record whose module and id both match; the caller holds s.mutex.
RoomRecord* findRecord(State& s, std::string_view module, std::wstring_view id) {
    for (const auto& record : s.rooms) {
        if (record->room->module == module && record->room->id == id)
            return record.get();
    }
    return nullptr;
}

// Copies the fields so the snapshot outlives the lock and later changes.
RoomSnapshot snapshotOf(const RoomRecord& record) {
    const ChatRoom& room = *record.room;
    return {room.module,  room.id,       room.contact, room.title,
            room.members, record.groups, record.ready, record.lastControl};
}

void notify(const Notice& notice) {
    // The list is copied under the lock and the observers are called after it is released, so an
    // observer may query rooms, observe or unsubscribe without deadlocking on the non-recursive
    // mutex.
    std::vector<std::shared_ptr<GuardedObserver>> observers;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        observers = state().observers;
    }
    for (const auto& observer : observers)
        observer->call(notice);
}

Notice noticeFor(Notice::Kind kind, const ChatRoom& room) {
    // Fills only the room's module and id; callers add the text, event or command.
    Notice notice;
    notice.kind = kind;
    notice.module = room.module;
    notice.roomId = room.id;
    return notice;
}

// Applies change to the room under the lock; false (and a log line) for a
// room the host does not know.
template <class Change>
bool changeRoom(const ChatRoom* room, const char* what, Change change) {
    State& s = state();
    // change runs under s.mutex and must not call functions that take it.
    std::lock_guard<std::mutex> lock(s.mutex);
    RoomRecord* record = findRecord(s, room);
    if (record == nullptr) {
        runtime::log::write("chat", std::string(what) + " for an unknown room ignored");
        // Callers send no notice when this returns false.
        return false;
    }
    change(*record);
    return true;
}

// The room contact a module had for this id before (a restart), or 0.
MCONTACT existingRoomContact(std::string_view module, std::wstring_view id) {
    // Returns the first contact with this room id that also carries the room marker; a contact
    // without the marker is skipped.
    for (MCONTACT contact : findContactsBySetting(module, kRoomIdSetting, wideToUtf8(id))) {
        if (readSetting(contact, module, kChatRoomSetting, uint8_t{0}) == 1)
            return contact;
    }
    return 0;
}

}  // namespace

std::vector<RoomSnapshot> rooms(std::string_view module) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<RoomSnapshot> out;
    for (const auto& record : s.rooms) {
        // An empty module matches every room.
        if (module.empty() || record->room->module == module)
            out.push_back(snapshotOf(*record));
    }
    return out;
}

std::optional<RoomSnapshot> room(std::string_view module, std::wstring_view id) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (RoomRecord* record = findRecord(s, module, id))
        return snapshotOf(*record);
    return std::nullopt;
}

bool isChatProvider(std::string_view module) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.providers.contains(module);
}

Subscription observe(Observer observer) {
    // Shared between the observer list and the cancel lambda.
    auto entry = std::make_shared<GuardedObserver>(std::move(observer));
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().observers.push_back(entry);
    }
    // The cancel lambda removes the entry under the lock, then calls retire after releasing it.
    return Subscription([entry] {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            std::erase(state().observers, entry);
        }
        entry->retire();
    });
}

void releaseProvider(std::string_view module) {
    // Declared before the lock_guard so the removed records are destroyed after it unlocks.
    std::vector<std::unique_ptr<RoomRecord>> released;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (auto it = s.providers.find(module); it != s.providers.end())
        s.providers.erase(it);
    std::erase_if(s.rooms, [&](std::unique_ptr<RoomRecord>& record) {
        if (record->room->module != module)
            return false;
        released.push_back(std::move(record));
        return true;
    });
}

}  // namespace runtime::chat

using runtime::chat::Notice;
using runtime::chat::RoomRecord;

void registerChatProvider(std::string_view module, std::wstring_view displayName, uint32_t) {
    auto& s = runtime::chat::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Registering a module again replaces its display name; the last argument is ignored.
    s.providers.insert_or_assign(std::string(module), std::wstring(displayName));
}

ChatRoom* lookupChatRoom(std::wstring_view id, std::string_view module) {
    auto& s = runtime::chat::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    RoomRecord* record = runtime::chat::findRecord(s, module, id);
    return record != nullptr ? record->room.get() : nullptr;
}

ChatRoom* openChatRoom(int kind, std::string_view module, std::wstring_view id,
                       std::wstring_view title, int) {
    auto& s = runtime::chat::state();
    // Checked before taking opening; isChatProvider holds s.mutex only briefly, so the lock order
    // stays opening, then mutex.
    if (kind != kChatRoomKind || id.empty() || !runtime::chat::isChatProvider(module)) {
        runtime::log::write("chat", "room " + wideToUtf8(id) + " of " + std::string(module) +
                                        " not opened: not a chat room of a chat provider");
        return nullptr;
    }
    // Serialises lookup and creation, so two opens of the same id cannot both create a record or
    // contact.
    std::lock_guard<std::mutex> opening(s.opening);
    if (ChatRoom* existing = lookupChatRoom(id, module))
        return existing;

    // The store calls run without s.mutex, so readers are not blocked while they run.
    MCONTACT contact = runtime::chat::existingRoomContact(module, id);
    if (contact == 0) {
        contact = addContact(module, false);
        if (contact == 0) {
            runtime::log::write("chat", "room " + wideToUtf8(id) + " not opened: no contact");
            return nullptr;
        }
        // Marking the contact and storing its id lets existingRoomContact find it after a restart.
        writeSetting(contact, module, runtime::chat::kChatRoomSetting, uint8_t{1});
        writeSetting(contact, module, runtime::chat::kRoomIdSetting, wideToUtf8(id));
    }

    auto record = std::make_unique<RoomRecord>();
    record->room = std::make_unique<ChatRoom>();
    // Taken before record is moved; the ChatRoom's own address does not change because it is owned
    // through unique_ptr.
    ChatRoom* room = record->room.get();
    room->module = std::string(module);
    room->id = std::wstring(id);
    room->contact = contact;
    room->title = std::wstring(title);
    // Filled before the record is published, without the lock, while no other thread can reach
    // room.
    Notice notice = runtime::chat::noticeFor(Notice::Kind::Opened, *room);
    notice.text = room->title;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.rooms.push_back(std::move(record));
    }
    runtime::chat::notify(notice);
    return room;
}

void addRoomGroup(ChatRoom* room, std::wstring_view group) {
    Notice notice;
    const bool known = runtime::chat::changeRoom(room, "a group", [&](RoomRecord& record) {
        // A group already present is not added again, but GroupAdded is still sent.
        if (std::find(record.groups.begin(), record.groups.end(), group) == record.groups.end()) {
            record.groups.emplace_back(group);
        }
        notice = runtime::chat::noticeFor(Notice::Kind::GroupAdded, *record.room);
        notice.text = std::wstring(group);
    });
    // Sent only for a known room, and after changeRoom has released the lock.
    if (known)
        runtime::chat::notify(notice);
}

void renameChatRoom(ChatRoom* room, std::wstring_view title) {
    Notice notice;
    const bool known = runtime::chat::changeRoom(room, "a rename", [&](RoomRecord& record) {
        record.room->title = std::wstring(title);
        notice = runtime::chat::noticeFor(Notice::Kind::Renamed, *record.room);
        notice.text = record.room->title;
    });
    if (known)
        runtime::chat::notify(notice);
}

void postChatEvent(const ChatEvent& event) {
    Notice notice;
    const bool known = runtime::chat::changeRoom(event.room, "an event", [&](RoomRecord& record) {
        // A join appends a member or, when the userId is already present, replaces that member
        // whole; other kinds only produce the notice.
        if (event.kind == kChatEventJoin) {
            auto& members = record.room->members;
            auto it = std::find_if(members.begin(), members.end(),
                                   [&](const ChatMember& m) { return m.userId == event.userId; });
            if (it == members.end()) {
                members.push_back({event.userId, event.nick, event.group, event.isMe});
            } else {
                *it = {event.userId, event.nick, event.group, event.isMe};
            }
        }
        notice = runtime::chat::noticeFor(Notice::Kind::Event, *record.room);
        notice.event = event;
    });
    if (known)
        runtime::chat::notify(notice);
}

void chatRoomReady(ChatRoom* room) {
    Notice notice;
    const bool known = runtime::chat::changeRoom(room, "ready", [&](RoomRecord& record) {
        // Repeated calls keep ready true and send a Ready notice each time.
        record.ready = true;
        notice = runtime::chat::noticeFor(Notice::Kind::Ready, *record.room);
    });
    if (known)
        runtime::chat::notify(notice);
}

void controlChatRoom(ChatRoom* room, int command) {
    Notice notice;
    const bool known =
        runtime::chat::changeRoom(room, "a control command", [&](RoomRecord& record) {
            // Only lastControl is recorded for the command.
            record.lastControl = command;
            notice = runtime::chat::noticeFor(Notice::Kind::Control, *record.room);
            notice.command = command;
        });
    if (known)
        runtime::chat::notify(notice);
}

void controlAllChatRooms(std::string_view module, int command) {
    std::vector<Notice> notices;
    {
        auto& s = runtime::chat::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only this module's rooms change, each with its own notice in opening order.
        for (const auto& record : s.rooms) {
            if (record->room->module != module)
                continue;
            record->lastControl = command;
            Notice notice = runtime::chat::noticeFor(Notice::Kind::Control, *record->room);
            notice.command = command;
            notices.push_back(std::move(notice));
        }
    }
    // Sent after the lock is released, so observers may read the new state.
    for (const Notice& notice : notices)
        runtime::chat::notify(notice);
}
