// Group conversations as the host's chat rooms: keeping each room in step
// with its conversation, and sending what the user types into one.
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/chat.h"
#include "host/settings.h"
#include "host/ui.h"
#include "host/utils.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "receive/own_uid.h"

namespace {

// Notification bits the host's chat settings get once per room.
constexpr uint32_t kRoomNotifyBits = 0x1040;

// Writes the room's notification defaults unless they were written before;
// true when it wrote them now. Later changes by the user are left alone.
bool ApplyNotifyDefaults(const std::string& module, MCONTACT contact) {
    if (readSetting(contact, module, keys::kNotifyDefaults, keys::kNotifyDefaultsDefault) != 0)
        return false;
    writeSetting(contact, module, keys::kNotifyDefaults, uint8_t{1});
    writeSetting(contact, keys::kChatModule, keys::kFilterEnabled, uint8_t{1});
    constexpr std::array kNotifyKeys = {keys::kTrayIconMask, keys::kTrayIconFlags, keys::kPopupMask,
                                        keys::kPopupFlags};
    for (std::string_view key : kNotifyKeys) {
        const uint32_t value =
            readSetting(contact, keys::kChatModule, key, keys::kChatNotifyBitsDefault);
        writeSetting(contact, keys::kChatModule, key, value | kRoomNotifyBits);
    }
    return true;
}

}  // namespace

ChatRoom* CQuorvelProto::SyncChatRoom(const ConversationEntry& entry) {
    const std::wstring roomId = utf8ToWide(entry.id);
    const std::wstring title =
        entry.topic.empty() ? translateText(pluginObject, L"Group chat") : entry.topic;
    const std::wstring group = translateText(pluginObject, L"Participants");

    bool created = false;
    ChatRoom* room = lookupChatRoom(roomId, moduleName);
    if (room == nullptr) {
        room = openChatRoom(kChatRoomKind, moduleName, roomId, title, 0);
        if (room == nullptr)
            return nullptr;
        writeSetting(room->contact, moduleName, keys::kConvId, std::string_view(entry.id));
        addRoomGroup(room, group);
        created = true;
    } else if (const auto state = readChatRoom(room); state && state->title != title) {
        renameChatRoom(room, title);
    }

    // Members are added once and never updated here. A participant listed
    // twice in one entry joins once: the set below learns each join. A set,
    // because a room may have thousands of members.
    const ChatRoom* memberSource = room->parent != nullptr ? room->parent : room;
    std::unordered_set<std::wstring> memberIds;
    if (auto state = readChatRoom(memberSource)) {
        for (ChatMember& member : state->members)
            memberIds.insert(std::move(member.userId));
    }
    const std::string own = receive::OwnUidOf(*this);
    for (const std::string& uid : entry.participants) {
        const std::wstring userId = utf8ToWide(uid);
        if (uid.empty() || !memberIds.insert(userId).second)
            continue;
        const bool isMe = uid == own;
        std::wstring nick = isMe ? translateText(pluginObject, L"Me") : GetCachedName(uid);
        if (nick.empty())
            nick = userId;
        postChatEvent({room, kChatEventJoin, nick, userId, group, isMe});
    }

    const bool completed = ApplyNotifyDefaults(moduleName, room->contact);
    if (created || completed) {
        chatRoomReady(room);
        controlChatRoom(room, kChatControlInitDone);
    }
    if (announcedChats.insert(entry.id).second)
        controlChatRoom(room, kChatControlOnline);
    return room;
}

int CQuorvelProto::OnChatOutgoingEvent(ChatOutgoingEvent& event) {
    // A room's module and contact never change, so reading them here, on the
    // host's thread, races with nothing.
    if (event.room == nullptr || event.room->module != moduleName)
        return 0;
    if (event.kind != kChatEventMessage || event.text.empty())
        return 1;
    std::wstring text = event.text;
    cleanTypedChatText(text);
    if (!text.empty())
        SendText(event.room->contact, 0, wideToUtf8(text).c_str());
    return 1;
}
