/*
 * Builds the state snapshot the page reads: one JSON object holding arrays of accounts, contacts
 * and rooms. stateJson walks the accounts it is given and lists each account's contacts and rooms
 * by module name. Contacts marked as rooms are skipped in the contact list because listRoomViews
 * supplies them with titles and members. Each contact and room also gets its unread count and the
 * time of its newest event, so building a snapshot costs one history read per conversation.
 */
#include "app/web/state_json.h"

#include "app/core/contact_directory.h"
#include "app/core/display_text.h"
#include "app/core/json_values.h"
#include "app/core/room_directory.h"
#include "app/core/texts.h"
#include "app/core/unread_counts.h"
#include "host/types.h"
#include "runtime/store/history_pages.h"

namespace app::web {
namespace {

// The time of the conversation's newest event; 0 when it has none.
int64_t latestActivity(MCONTACT contact) {
    // Asks for a newest page of one event only; back() is that event, and an empty page gives 0.
    const runtime::HistoryPage page = runtime::readNewestPage(contact, 1);
    return page.events.empty() ? 0 : page.events.back().record.timestamp;
}

JsonNode accountJson(const AccountView& account) {
    JsonNode json = JsonNode::makeObject();
    put(json, "name", displayText(account.module));
    put(json, "displayName", displayText(account.displayName));
    put(json, "status", statusWord(account.status));
    // online is true only for kStatusOnline; every other status still shows up as a word in
    // status.
    putBool(json, "online", account.status == kStatusOnline);
    return json;
}

JsonNode contactJson(const ContactView& view) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", view.handle);
    put(json, "account", displayText(view.module));
    put(json, "name", displayText(view.name));
    put(json, "uid", displayText(view.uid));
    putBool(json, "online", view.online);
    putBool(json, "onList", view.onList);
    // The unread count is converted to int64_t so it goes through the same putNumber as the other
    // numbers.
    putNumber(json, "unread", static_cast<int64_t>(unreadCount(view.handle)));
    putNumber(json, "latest", latestActivity(view.handle));
    return json;
}

JsonNode roomJson(const RoomView& room) {
    JsonNode json = JsonNode::makeObject();
    putNumber(json, "id", room.contact);
    put(json, "account", displayText(room.module));
    put(json, "title", room.title);  // cleaned by the room directory
    putBool(json, "online", room.online);
    putBool(json, "open", room.open);
    putNumber(json, "unread", static_cast<int64_t>(unreadCount(room.contact)));
    putNumber(json, "latest", latestActivity(room.contact));
    JsonNode members = JsonNode::makeArray();
    for (const ChatMember& member : room.members) {
        JsonNode each = JsonNode::makeObject();
        put(each, "nick", displayText(member.nick));
        put(each, "uid", displayText(member.userId));
        putBool(each, "me", member.isMe);
        members.append(each);
    }
    put(json, "members", members);
    return json;
}

}  // namespace

JsonNode stateJson(const std::vector<AccountView>& accounts) {
    JsonNode json = JsonNode::makeObject();
    JsonNode accountList = JsonNode::makeArray();
    JsonNode contacts = JsonNode::makeArray();
    JsonNode rooms = JsonNode::makeArray();
    for (const AccountView& account : accounts) {
        accountList.append(accountJson(account));
        for (const ContactView& view : listContactViews(account.module)) {
            // Rooms also appear among an account's contact views; they are left out here and added
            // once below, with their members.
            if (!view.room)
                contacts.append(contactJson(view));
        }
        // Accounts are processed in the order given, so contacts and rooms come out grouped by
        // account.
        for (const RoomView& room : listRoomViews(account.module))
            rooms.append(roomJson(room));
    }
    put(json, "accounts", accountList);
    put(json, "contacts", contacts);
    put(json, "rooms", rooms);
    return json;
}

}  // namespace app::web
