// The host's group chat, seen from the host program: rooms of every module,
// their members and state, a feed of what happens in them, and the way the
// user's typed text reaches the account that owns a room.
//
// Rooms live in memory only; their contacts persist in the store, marked with
// the byte setting "ChatRoom" = 1, the room id in "ChatRoomId" and the last
// title in "ChatRoomTitle", so that a room opened again after a restart gets
// its old contact back and is named before its account is online again.
//
// Thread safety: safe from any thread (see host/chat.h for the room records).
// Observers are called without the chat lock held, on the thread that caused
// the change; once an observer's Subscription is gone it is not called again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat.h"
#include "runtime/base/subscription.h"

namespace runtime::chat {

inline constexpr std::string_view kRoomIdSetting = "ChatRoomId";
inline constexpr std::string_view kRoomTitleSetting = "ChatRoomTitle";

struct RoomSnapshot {
    std::string module;
    std::wstring id;
    MCONTACT contact = 0;
    std::wstring title;
    std::vector<ChatMember> members;
    std::vector<std::wstring> groups;
    bool ready = false;   // chatRoomReady was called
    int lastControl = 0;  // the last controlChatRoom command, 0 if none
    bool online = false;  // brought online (9) and not taken offline (8) since
};

// The rooms of a module (every module when empty), in opening order.
std::vector<RoomSnapshot> rooms(std::string_view module = {});
std::optional<RoomSnapshot> room(std::string_view module, std::wstring_view id);
// The open room whose contact this is.
std::optional<RoomSnapshot> roomOfContact(MCONTACT contact);
bool isChatProvider(std::string_view module);

// What became of text the user typed into a room.
enum class TypedText {
    Handled,     // the room's account took it
    NotHandled,  // nobody answered the event
    NoRoom,      // no such open room
};
// Raises "GChat/OutgoingEvent" (kind: typed text) for the room, as a call
// from the host into the plug-ins.
TypedText typeIntoRoom(std::string_view module, std::wstring_view id, std::wstring_view text);

struct Notice {
    enum class Kind { Opened, Renamed, GroupAdded, Event, Ready, Control };
    Kind kind = Kind::Opened;
    std::string module;
    std::wstring roomId;
    MCONTACT contact = 0;
    std::wstring text;  // the title (Opened, Renamed) or the group (GroupAdded)
    ChatEvent event;    // for Event; its room pointer is only for comparison
    int command = 0;    // for Control
};
using Observer = std::function<void(const Notice&)>;
[[nodiscard]] Subscription observe(Observer observer);

// Forgets the module's registration and its rooms (the account is going).
void releaseProvider(std::string_view module);

}  // namespace runtime::chat
