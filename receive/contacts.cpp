// Finding and creating the contacts of service users.
#include "host/contacts.h"
#include "host/settings.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

// The host's "UID" index answers in walk order, so the first non-room match
// is the contact a walk over the whole list would find, at the cost of one
// look-up instead of a walk per search.
MCONTACT CQuorvelProto::FindContact(const std::string& uid) {
    for (MCONTACT contact : findContactsBySetting(moduleName, keys::kUid, uid)) {
        if (readSetting(contact, moduleName, keys::kChatRoom, keys::kChatRoomDefault) != 0)
            continue;
        return contact;
    }
    return 0;
}

MCONTACT CQuorvelProto::FindOrAddContact(const std::string& uid, bool temporary) {
    if (MCONTACT found = FindContact(uid)) {
        // A temporary request never demotes a contact that is on the list.
        if (!temporary && !isOnList(found))
            putOnList(found);
        return found;
    }
    const MCONTACT contact = addContact(moduleName, temporary);
    if (contact == 0)
        return 0;
    writeSetting(contact, moduleName, keys::kUid, std::string_view(uid));
    const std::wstring name = GetCachedName(uid);
    if (!name.empty())
        writeSetting(contact, moduleName, keys::kNick, std::wstring_view(name));
    return contact;
}

std::wstring CQuorvelProto::GetCachedName(const std::string& uid) {
    HostLockGuard guard(nameCacheLock);
    const auto it = nameCache.find(uid);
    return it == nameCache.end() ? std::wstring() : it->second;
}
