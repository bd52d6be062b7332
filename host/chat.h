// The host's group chat: rooms owned by a protocol module.
//
// Thread rules. A ChatRoom handed out by the host is its identity: module,
// id, contact and parent are set when the host opens the room and never change
// afterwards, so any thread may read them without a lock. The pointer stays
// valid until the module's registration is released (when its account is
// destroyed, after the account's threads were joined); an outgoing event keeps
// its room alive while its handlers run.
//
// What changes (title, members, online state) is kept by the host under its
// chat lock and is not part of ChatRoom. It is changed only through the
// functions below, which take that lock, and read only through
// readChatRoom(), which copies it under that lock. So every function here is
// safe from any thread, and a reader never sees a half-made change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

struct ChatMember {
    std::wstring userId;
    std::wstring nick;
    std::wstring group;
    bool isMe = false;
    friend bool operator==(const ChatMember&, const ChatMember&) = default;
};

struct ChatRoom {
    std::string module;
    std::wstring id;
    MCONTACT contact = 0;
    const ChatRoom* parent = nullptr;  // the room this one belongs to, if any
};

// A copy of a room's changing state, taken under the host's chat lock.
struct ChatRoomState {
    std::wstring title;
    std::vector<ChatMember> members;  // in the order they joined
    bool online = false;              // between the commands 9 and 8
};
// Nothing for a room the host does not know (any more).
std::optional<ChatRoomState> readChatRoom(const ChatRoom* room);

inline constexpr uint32_t kChatProviderFlags = 6;
inline constexpr int kChatRoomKind = 1;

// Chat events and control commands.
inline constexpr int kChatEventJoin = 1;
inline constexpr int kChatEventMessage = 1;  // kind of an outgoing event: typed text
inline constexpr int kChatControlInitDone = 3;
inline constexpr int kChatControlOffline = 8;
inline constexpr int kChatControlOnline = 9;

void registerChatProvider(std::string_view module, std::wstring_view displayName, uint32_t flags);
ChatRoom* lookupChatRoom(std::wstring_view id, std::string_view module);
// Creates the room and its contact (marked with the byte setting "ChatRoom");
// nullptr when the host cannot. reserved is 0.
ChatRoom* openChatRoom(int kind, std::string_view module, std::wstring_view id,
                       std::wstring_view title, int reserved);
void addRoomGroup(ChatRoom* room, std::wstring_view group);
void renameChatRoom(ChatRoom* room, std::wstring_view title);

struct ChatEvent {
    ChatRoom* room = nullptr;
    int kind = 0;
    std::wstring nick;
    std::wstring userId;
    std::wstring group;
    bool isMe = false;
};
// A join adds the member; a member already there gets the new nick and group.
void postChatEvent(const ChatEvent& event);
void chatRoomReady(ChatRoom* room);
void controlChatRoom(ChatRoom* room, int command);
void controlAllChatRooms(std::string_view module, int command);

// Payload of the host event "GChat/OutgoingEvent": text the user typed into a
// room. Raised on the host's thread; the room's owner answers 1, others 0.
struct ChatOutgoingEvent {
    int kind = 0;
    std::wstring text;
    ChatRoom* room = nullptr;
};
inline constexpr std::string_view kChatOutgoingEvent = "GChat/OutgoingEvent";
