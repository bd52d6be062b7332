// The chat-room commands: the list of rooms, a room's members, and text typed
// into a room.
#include "app/commands/messenger.h"
#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/room_directory.h"
#include "app/core/texts.h"
#include "app/core/unread_counts.h"
#include "app/terminal/colour.h"
#include "host/utils.h"
#include "runtime/chat/chat_registry.h"

namespace app {
namespace {

// 1 gives "1 member"; 0 or 2 give "0 members" or "2 members".
std::string memberCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " member" : " members");
}

}  // namespace

void Messenger::rooms(const Words& words) {
    // When accountsToList returns nothing, the command stops without printing anything here.
    std::optional<std::vector<std::string>> wanted = accountsToList(words);
    if (!wanted)
        return;
    bool any = false;
    for (const std::string& module : *wanted) {
        for (const RoomView& room : listRoomViews(module)) {
            any = true;
            // Members are known once the account has seen the room in this run.
            std::string members = room.open ? memberCount(room.members.size()) + "  " : "";
            console_.print("#" + std::to_string(room.contact) + "  " +
                           colourName(room.title, console_.colourNames()) + "  " + members +
                           (room.online ? "online" : "offline") +
                           unreadColumn(unreadCount(room.contact)) + "  [" + module + "]");
        }
    }
    // any is still false only when none of the listed accounts had a single room.
    if (!any)
        console_.print("no chat rooms yet");
}

void Messenger::members(const Words& words) {
    ContactLookup found = findContact(modules(), words[1]);
    if (!found.contact) {
        console_.error(found.error);
        return;
    }
    // A contact that is found but is no room is reported by its contact name.
    std::optional<RoomView> room = viewRoom(found.contact);
    if (!room) {
        console_.error(viewContact(found.contact).name + " is not a chat room");
        return;
    }
    if (!room->open) {
        console_.print(room->title + ": the members show once [" + room->module +
                       "] has been online");
        return;
    }
    console_.print(room->title + ": " + memberCount(room->members.size()));
    for (const ChatMember& member : room->members) {
        console_.print("  " + displayText(member.nick) + "  (" + displayText(member.userId) + ")" +
                       (member.isMe ? "  you" : ""));
    }
}

// Returns true only when typing was Handled. On every other path, the text returned by keepRefused
// is appended to the failure line.
bool Messenger::sendToRoom(MCONTACT contact, const std::string& text) {
    std::optional<RoomView> room = viewRoom(contact);
    if (!room)
        return false;
    // Not an error: the text waits in the outbox.
    const std::string failedLine = "[" + room->module + "] message to " + room->title + " failed: ";
    if (!room->online) {
        const std::string reason = "chat room " + room->title + " is offline";
        console_.print(failedLine + reason +
                       outcomes_.keepRefused(room->module, contact, text, reason));
        return false;
    }
    // Typed into the room as the host's chat window would: the room's account
    // picks the text up from the host's outgoing chat event.
    std::optional<runtime::chat::RoomSnapshot> open = runtime::chat::roomOfContact(contact);
    // Noted first: the account may report a failure before typing returns.
    const std::string roomId = open ? wideToUtf8(open->id) : std::string();
    // The handed text is recorded before typing, so a failure the account reports during
    // typeIntoRoom finds it. forgetRoomText removes that record whenever the result is not
    // Handled.
    if (open)
        outcomes_.roomTextHanded(open->module, roomId, contact, room->title, text, nowSeconds());
    // When the contact has no open room snapshot, the result is NoRoom and nothing is typed. It is
    // reported like an offline room.
    auto outcome = open ? runtime::chat::typeIntoRoom(open->module, open->id, utf8ToWide(text))
                        : runtime::chat::TypedText::NoRoom;
    if (open && outcome != runtime::chat::TypedText::Handled)
        outcomes_.forgetRoomText(open->module, roomId, text);
    switch (outcome) {
        case runtime::chat::TypedText::Handled:
            console_.print("[" + room->module + "] message to " + room->title +
                           " handed over; it shows when the service echoes it");
            break;
        case runtime::chat::TypedText::NotHandled: {
            const std::string reason = "no account took the message for " + room->title;
            console_.print(failedLine + reason +
                           outcomes_.keepRefused(room->module, contact, text, reason));
            break;
        }
        case runtime::chat::TypedText::NoRoom: {
            const std::string reason = "chat room " + room->title + " is offline";
            console_.print(failedLine + reason +
                           outcomes_.keepRefused(room->module, contact, text, reason));
            break;
        }
    }
    return outcome == runtime::chat::TypedText::Handled;
}

}  // namespace app
