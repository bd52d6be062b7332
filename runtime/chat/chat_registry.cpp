// Group-chat rooms: host/chat.h and the host program's view of them.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "host/chat.h"
#include "host/contacts.h"
#include "host/services.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/process_registries.h"
#include "runtime/base/subscriber_list.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/log/log.h"

namespace runtime::chat {
namespace {

// The byte setting that marks a contact as a room contact: openChatRoom writes 1 and
// existingRoomContact accepts a contact only when it reads 1, with 0 as the default for contacts
// without it.
constexpr std::string_view kChatRoomSetting = "ChatRoom";

// One open room. The ChatRoom itself is immutable once published; everything
// else here is guarded by State::mutex. Shared so that an outgoing event in
// flight keeps its room alive when the module is released meanwhile.
struct RoomRecord {
    // Shared with typeIntoRoom, which keeps its own copy across the host call; its address is the
    // identity that findRecord compares with the pointers the host passes back.
    std::shared_ptr<const ChatRoom> room;
    // The title is kept here rather than in ChatRoom because room points to const; renameChatRoom
    // updates it under State::mutex.
    std::wstring title;
    // Appended to or replaced by userId on join events in postChatEvent; nothing here ever removes
    // a member.
    std::vector<ChatMember> members;
    std::vector<std::wstring> groups;
    bool ready = false;
    // Zero until a control command arrives; applyControl stores every command here, not only the
    // online and offline ones.
    int lastControl = 0;
    bool online = false;
};

struct State {
    std::mutex mutex;  // guards the providers, the rooms and the records' state
    // The transparent comparator std::less<> lets isChatProvider and releaseProvider look up a
    // string_view without building a std::string.
    std::map<std::string, std::wstring, std::less<>> providers;
    // Kept in opening order by push_back, which is the order rooms() returns. Raw pointers from
    // findRecord are only valid while mutex is held, since releaseProvider may destroy the record.
    std::vector<std::unique_ptr<RoomRecord>> rooms;
    // Serialises openChatRoom, which talks to the store without holding mutex.
    std::mutex opening;
    // With a lock of its own: observers are called without mutex held.
    base::SubscriberList<Observer> observers;
};

State& state() {
    // The function-local static fetches the registry entry once; C++ makes its initialisation
    // thread-safe, and later calls reuse the reference.
    static State& instance = processRegistry<State>(RegistryId::Chat);
    return instance;
}

// Matches by address, so only pointers handed out by openChatRoom or lookupChatRoom for rooms
// still open are found; the caller must hold s.mutex.
RoomRecord* findRecord(State& s, const ChatRoom* room) {
    for (const auto& record : s.rooms) {
        if (record->room.get() == room)
            return record.get();
    }
    return nullptr;
}

// Linear scan that returns the first record whose module and id both match; the caller must hold
// s.mutex.
RoomRecord* findRecord(State& s, std::string_view module, std::wstring_view id) {
    for (const auto& record : s.rooms) {
        if (record->room->module == module && record->room->id == id)
            return record.get();
    }
    return nullptr;
}

// Copies every field, so the caller's value stays valid after the lock is released and the record
// changes or is released.
RoomSnapshot snapshotOf(const RoomRecord& record) {
    const ChatRoom& room = *record.room;
    return {room.module,   room.id,      room.contact,       record.title, record.members,
            record.groups, record.ready, record.lastControl, record.online};
}

void notify(const Notice& notice) {
    // Callers here invoke it only after releasing s.mutex, so an observer may call rooms() or
    // room() without deadlocking on the non-recursive mutex.
    state().observers.notify(notice);
}

Notice noticeFor(Notice::Kind kind, const ChatRoom& room) {
    // Fills only the fields that identify the room; callers add the text, event or command for
    // their kind.
    Notice notice;
    notice.kind = kind;
    notice.module = room.module;
    notice.roomId = room.id;
    notice.contact = room.contact;
    return notice;
}

// Applies change to the room's record under the lock and tells the observers
// afterwards; a room the host does not know gets a log line instead.
template <class Change>
void changeRoom(const ChatRoom* room, const char* what, Notice::Kind kind, Change change) {
    // Filled inside the locked block and sent after it, so the notice matches the change while
    // observers run without s.mutex.
    Notice notice;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        RoomRecord* record = findRecord(s, room);
        if (record == nullptr) {
            runtime::log::write("chat", std::string(what) + " for an unknown room ignored");
            // Returning here sends no notice and never runs change, so renameChatRoom's flag stays
            // false.
            return;
        }
        notice = noticeFor(kind, *record->room);
        // change both updates the record and fills kind-specific fields of notice; it runs under
        // s.mutex, so it must not call functions that take that mutex.
        change(*record, notice);
    }
    notify(notice);
}

void applyControl(RoomRecord& record, int command) {
    record.lastControl = command;
    // Any other command updates only lastControl: online, then some third command, leaves online
    // true.
    if (command == kChatControlOnline)
        record.online = true;
    else if (command == kChatControlOffline)
        record.online = false;
}

// The room contact a module had for this id before (a restart), or 0.
MCONTACT existingRoomContact(std::string_view module, std::wstring_view id) {
    // Searches contacts of this module whose room-id setting equals the UTF-8 form of id and
    // returns the first that also carries the room marker; a contact with a matching id but no
    // marker is skipped.
    for (MCONTACT contact : findContactsBySetting(module, kRoomIdSetting, wideToUtf8(id))) {
        if (readSetting(contact, module, kChatRoomSetting, uint8_t{0}) == 1)
            return contact;
    }
    return 0;
}

void storeTitle(const ChatRoom& room, std::wstring_view title) {
    writeSetting(room.contact, room.module, kRoomTitleSetting, title);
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

std::optional<RoomSnapshot> roomOfContact(MCONTACT contact) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns the first room with that contact, in opening order.
    for (const auto& record : s.rooms) {
        if (record->room->contact == contact)
            return snapshotOf(*record);
    }
    return std::nullopt;
}

bool isChatProvider(std::string_view module) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.providers.contains(module);
}

TypedText typeIntoRoom(std::string_view module, std::wstring_view id, std::wstring_view text) {
    // Holding a shared_ptr copy keeps the ChatRoom alive through the host call even if
    // releaseProvider drops its record meanwhile.
    std::shared_ptr<const ChatRoom> room;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (RoomRecord* record = findRecord(s, module, id))
            room = record->room;
    }
    if (!room)
        return TypedText::NoRoom;
    // The handlers get the host's record, as they get it from lookupChatRoom;
    // they change none of its fields.
    ChatOutgoingEvent event{kChatEventMessage, std::wstring(text),
                            const_cast<ChatRoom*>(room.get())};
    // Fired without s.mutex held, so handlers may call back into this registry; any nonzero answer
    // counts as handled.
    const int answer = runtime::hostCall([&] { return fireHostEvent(kChatOutgoingEvent, event); });
    return answer != 0 ? TypedText::Handled : TypedText::NotHandled;
}

Subscription observe(Observer observer) {
    return state().observers.subscribe(std::move(observer));
}

void releaseProvider(std::string_view module) {
    // Declared before the lock_guard so the removed records are destroyed after it unlocks, not
    // while s.mutex is held.
    std::vector<std::unique_ptr<RoomRecord>> released;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (auto it = s.providers.find(module); it != s.providers.end())
        s.providers.erase(it);
    // Each matching record is moved out before erase_if drops its slot; rooms of other modules
    // keep their order, and no notice is sent for the released rooms.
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

std::optional<ChatRoomState> readChatRoom(const ChatRoom* room) {
    auto& s = runtime::chat::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const RoomRecord* record = runtime::chat::findRecord(s, room);
    if (record == nullptr)
        return std::nullopt;
    // Copies title, members and online under the lock; an unknown or released room pointer gives
    // nullopt.
    return ChatRoomState{record->title, record->members, record->online};
}

void registerChatProvider(std::string_view module, std::wstring_view displayName, uint32_t) {
    auto& s = runtime::chat::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Registering a module again replaces its display name; the last argument is ignored.
    s.providers.insert_or_assign(std::string(module), std::wstring(displayName));
}

ChatRoom* lookupChatRoom(std::wstring_view id, std::string_view module) {
    auto& s = runtime::chat::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The pointer returned is the one openChatRoom returned for this room, so findRecord by
    // address finds it again.
    RoomRecord* record = runtime::chat::findRecord(s, module, id);
    // Handed out mutable as the host's interface has it; nothing may change it.
    return record != nullptr ? const_cast<ChatRoom*>(record->room.get()) : nullptr;
}

ChatRoom* openChatRoom(int kind, std::string_view module, std::wstring_view id,
                       std::wstring_view title, int) {
    auto& s = runtime::chat::state();
    // Checked before taking opening; isChatProvider holds s.mutex only briefly, so s.mutex is
    // never held while waiting for opening.
    if (kind != kChatRoomKind || id.empty() || !runtime::chat::isChatProvider(module)) {
        runtime::log::write("chat", "room " + wideToUtf8(id) + " of " + std::string(module) +
                                        " not opened: not a chat room of a chat provider");
        return nullptr;
    }
    // Held for the rest of the call, so two opens of the same id cannot both miss the lookup below
    // and create two records or contacts; the lock order is always opening, then mutex.
    std::lock_guard<std::mutex> opening(s.opening);
    if (ChatRoom* existing = lookupChatRoom(id, module))
        return existing;

    // The store calls run without s.mutex, so readers and room changes are not blocked while they
    // run.
    MCONTACT contact = runtime::chat::existingRoomContact(module, id);
    if (contact == 0) {
        contact = addContact(module, false);
        if (contact == 0) {
            runtime::log::write("chat", "room " + wideToUtf8(id) + " not opened: no contact");
            return nullptr;
        }
        // Marking the new contact and storing its id lets existingRoomContact find it again after
        // a restart.
        writeSetting(contact, module, runtime::chat::kChatRoomSetting, uint8_t{1});
        writeSetting(contact, module, runtime::chat::kRoomIdSetting, wideToUtf8(id));
    }

    auto record = std::make_unique<RoomRecord>();
    auto room =
        std::make_shared<ChatRoom>(ChatRoom{std::string(module), std::wstring(id), contact});
    // Written on every open, so the store holds the latest title given.
    runtime::chat::storeTitle(*room, title);
    record->room = room;
    record->title = std::wstring(title);
    Notice notice = runtime::chat::noticeFor(Notice::Kind::Opened, *room);
    notice.text = record->title;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The room becomes visible to lookups only here, after its contact and settings are
        // stored.
        s.rooms.push_back(std::move(record));
    }
    runtime::chat::notify(notice);
    // Still valid after the local shared_ptr goes away, because the record in rooms holds another
    // reference.
    return room.get();
}

void addRoomGroup(ChatRoom* room, std::wstring_view group) {
    runtime::chat::changeRoom(
        room, "a group", Notice::Kind::GroupAdded, [&](RoomRecord& record, Notice& notice) {
            auto& groups = record.groups;
            // A group already present is not added again, but GroupAdded is still sent.
            if (std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.emplace_back(group);
            notice.text = std::wstring(group);
        });
}

void renameChatRoom(ChatRoom* room, std::wstring_view title) {
    bool known = false;
    runtime::chat::changeRoom(room, "a rename", Notice::Kind::Renamed,
                              [&](RoomRecord& record, Notice& notice) {
                                  record.title = std::wstring(title);
                                  notice.text = record.title;
                                  known = true;
                              });
    // The store is written only when the record was found, and outside s.mutex.
    if (known)
        runtime::chat::storeTitle(*room, title);
}

void postChatEvent(const ChatEvent& event) {
    runtime::chat::changeRoom(
        event.room, "an event", Notice::Kind::Event, [&](RoomRecord& record, Notice& notice) {
            // Only join events change the member list; every event for a known room yields an
            // Event notice.
            if (event.kind == kChatEventJoin) {
                auto& members = record.members;
                ChatMember member{event.userId, event.nick, event.group, event.isMe};
                auto it = std::find_if(members.begin(), members.end(), [&](const ChatMember& m) {
                    return m.userId == event.userId;
                });
                // A member with the same userId is replaced whole: a second join with a new nick
                // or group overwrites the old entry.
                if (it == members.end())
                    members.push_back(std::move(member));
                else
                    *it = std::move(member);
            }
            notice.event = event;
        });
}

void chatRoomReady(ChatRoom* room) {
    // Repeated calls keep ready true and send a Ready notice each time.
    runtime::chat::changeRoom(room, "ready", Notice::Kind::Ready,
                              [](RoomRecord& record, Notice&) { record.ready = true; });
}

void controlChatRoom(ChatRoom* room, int command) {
    runtime::chat::changeRoom(room, "a control command", Notice::Kind::Control,
                              [&](RoomRecord& record, Notice& notice) {
                                  runtime::chat::applyControl(record, command);
                                  notice.command = command;
                              });
}

void controlAllChatRooms(std::string_view module, int command) {
    std::vector<Notice> notices;
    {
        auto& s = runtime::chat::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only this module's rooms change; each gets its own Control notice in opening order, and
        // none is sent when the module has no rooms.
        for (const auto& record : s.rooms) {
            if (record->room->module != module)
                continue;
            runtime::chat::applyControl(*record, command);
            Notice notice = runtime::chat::noticeFor(Notice::Kind::Control, *record->room);
            notice.command = command;
            notices.push_back(std::move(notice));
        }
    }
    // Sent after the lock is released, so observers may read the rooms' new state.
    for (const Notice& notice : notices)
        runtime::chat::notify(notice);
}
