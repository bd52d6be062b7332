// The host's group chat: rooms owned by a protocol module.
//
// Rooms are owned by the host; the pointers stay valid until the module's
// registration is released. Functions are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

struct ChatMember {
    std::wstring userId;
    std::wstring nick;
    std::wstring group;
    bool isMe = false;
};

struct ChatRoom {
    std::string module;
    std::wstring id;
    MCONTACT contact = 0;
    std::wstring title;
    ChatRoom* parent = nullptr;
    std::vector<ChatMember> members;
};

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
void postChatEvent(const ChatEvent& event);
void chatRoomReady(ChatRoom* room);
void controlChatRoom(ChatRoom* room, int command);
void controlAllChatRooms(std::string_view module, int command);

// Payload of the host event "GChat/OutgoingEvent": text the user typed into a room.
struct ChatOutgoingEvent {
    int kind = 0;
    std::wstring text;
    ChatRoom* room = nullptr;
};
inline constexpr std::string_view kChatOutgoingEvent = "GChat/OutgoingEvent";
