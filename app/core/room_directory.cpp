/*
 * Builds printable views of room contacts and names the authors of room messages. viewRoom treats
 * a contact as a room only when its module's ChatRoom setting is nonzero. It then takes members,
 * online state and title from the chat registry when the room is open there, and otherwise only
 * the stored title; listRoomViews and roomSpeaker are built on it. An author is named by the name
 * of a non-room contact with the same UID, else by their member nick, else by the raw uid.
 */
#include "app/core/room_directory.h"

#include <algorithm>

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/store/contacts_admin.h"

namespace app {
namespace {

constexpr std::string_view kRoomSetting = "ChatRoom";

// Members carry wide user ids, so uid is converted once before comparing. Gives "me" for our own
// member, and empty when uid is not among the members, which is always so for a room that is not
// open.
std::string memberName(const RoomView& room, const std::string& uid) {
    const std::wstring wideUid = utf8ToWide(uid);
    for (const ChatMember& member : room.members) {
        if (member.userId == wideUid)
            return member.isMe ? "me" : displayText(member.nick);
    }
    return {};
}

// A contact's name is kept up to date; a nick is what it was at the join.
std::string authorOf(const RoomView& room, const std::string& uid, bool mine) {
    if (mine)
        return "me";
    if (uid.empty())
        return "someone";
    const std::string nick = memberName(room, uid);
    // A member marked as ours wins over any contact that shares the UID.
    if (nick == "me")
        return nick;
    // Contacts that are rooms themselves are skipped; the first non-room contact with this UID
    // gives the name.
    for (MCONTACT contact : findContactsBySetting(room.module, "UID", uid)) {
        ContactView view = viewContact(contact);
        if (!view.room)
            return displayText(view.name);
    }
    // For example, uid "42" that is neither a member nor a contact prints as displayText("42").
    return nick.empty() ? displayText(uid) : nick;
}

}  // namespace

std::optional<RoomView> viewRoom(MCONTACT contact) {
    const std::string module(contactModule(contact));
    // An empty module, or a ChatRoom setting that is missing and so reads as 0, means the contact
    // is no room.
    if (module.empty() || readSetting(contact, module, kRoomSetting, uint8_t{0}) == 0)
        return std::nullopt;
    RoomView view;
    view.contact = contact;
    view.module = module;
    if (auto open = runtime::chat::roomOfContact(contact)) {
        view.open = true;
        view.online = open->online;
        view.members = std::move(open->members);
        view.title = displayText(open->title);
    } else {
        view.title = roomTitle(contact, module);
    }
    // For example, contact 17 with no title anywhere becomes "#17".
    if (view.title.empty())
        view.title = "#" + std::to_string(contact);
    return view;
}

std::vector<RoomView> listRoomViews(std::string_view module) {
    std::vector<RoomView> views;
    for (MCONTACT contact : runtime::listContacts(module)) {
        if (auto view = viewRoom(contact))
            views.push_back(std::move(*view));
    }
    return views;
}

std::string roomTitle(MCONTACT contact, std::string_view module) {
    if (auto open = runtime::chat::roomOfContact(contact))
        return displayText(open->title);
    return displayText(readSetting(contact, module, runtime::chat::kRoomTitleSetting, L""));
}

std::string roomSpeaker(MCONTACT room, const std::string& authorUid, bool mine) {
    std::optional<RoomView> view = viewRoom(room);
    // A contact that is no room still gets a speaker, its number alone, with no author part.
    if (!view)
        return "#" + std::to_string(room);
    return view->title + " / " + authorOf(*view, authorUid, mine);
}

std::string roomAuthor(const RoomView& room, const std::string& authorUid, bool mine) {
    return authorOf(room, authorUid, mine);
}

}  // namespace app
