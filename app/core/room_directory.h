// The messenger's view of chat rooms: title, members, online state, and who
// wrote a room message.
//
// A room is open (with members and online state) once its account has seen
// it in this run; before that only its contact and last title are known.
//
// Thread safety: the functions read the host's thread-safe stores and may be
// called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat.h"
#include "host/types.h"

namespace app {

struct RoomView {
    MCONTACT contact = 0;
    std::string module;
    std::string title;  // ready to print; "#<number>" when the room has none yet
    bool open = false;
    bool online = false;
    std::vector<ChatMember> members;  // empty unless open
};

// The room of this contact; nothing for a contact that is no room.
std::optional<RoomView> viewRoom(MCONTACT contact);
// The module's rooms in contact-list order.
std::vector<RoomView> listRoomViews(std::string_view module);

// The title the host knows for a room contact, ready to print; empty if none.
std::string roomTitle(MCONTACT contact, std::string_view module);

// "Title / Author" for a message in the room: the author by the name of their
// contact, else by their nick in the room, else by user id; "me" for our own.
std::string roomSpeaker(MCONTACT room, const std::string& authorUid, bool mine);
// The author alone, as roomSpeaker names them, for a room already viewed.
std::string roomAuthor(const RoomView& room, const std::string& authorUid, bool mine);

}  // namespace app
