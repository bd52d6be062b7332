// The host's group chat, seen from the host program: rooms of every module,
// their members and state, and a feed of what happens in them.
//
// Rooms live in memory only; their contacts persist in the store, marked with
// the byte setting "ChatRoom" = 1 and the room id in "ChatRoomId", so that a
// room opened again after a restart gets its old contact back.
//
// Thread safety: safe from any thread. Observers are called without the chat
// lock held, on the thread that caused the change; once an observer's
// Subscription is gone it is not called again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat.h"
#include "runtime/frame/subscription.h"

namespace runtime::chat {

inline constexpr std::string_view kRoomIdSetting = "ChatRoomId";

struct RoomSnapshot {
    std::string module;
    std::wstring id;
    MCONTACT contact = 0;
    std::wstring title;
    std::vector<ChatMember> members;
    std::vector<std::wstring> groups;
    bool ready = false;   // chatRoomReady was called
    int lastControl = 0;  // the last controlChatRoom command, 0 if none
};

// The rooms of a module (every module when empty), in opening order.
std::vector<RoomSnapshot> rooms(std::string_view module = {});
std::optional<RoomSnapshot> room(std::string_view module, std::wstring_view id);
bool isChatProvider(std::string_view module);

struct Notice {
    enum class Kind { Opened, Renamed, GroupAdded, Event, Ready, Control };
    Kind kind = Kind::Opened;
    std::string module;
    std::wstring roomId;
    std::wstring text;  // the title (Opened, Renamed) or the group (GroupAdded)
    ChatEvent event;    // for Event
    int command = 0;    // for Control
};
using Observer = std::function<void(const Notice&)>;
[[nodiscard]] Subscription observe(Observer observer);

// Forgets the module's registration and its rooms (the account is going).
void releaseProvider(std::string_view module);

}  // namespace runtime::chat
