// The friends list and the users' names and online state.
#include <algorithm>

#include "host/settings.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "receive/json_text.h"
#include "receive/own_uid.h"
#include "receive/user_info.h"

void CQuorvelProto::LoadFriends() {
    const ApiReply reply = CallApi("api/friends/get", ApiParams{}, false);
    // On failure only the code and text are logged; no contact is added or updated.
    if (reply.code != kApiOk) {
        writeLog("friends/get failed: %d %s", reply.code, reply.text.c_str());
        return;
    }
    const std::string own = receive::OwnUidOf(*this);
    std::vector<std::string> friends;
    std::vector<MCONTACT> contacts;
    for (const JsonNode& item : JsonArrayItems(reply.root["items"])) {
        std::string uid = item.asText();
        if (uid.empty() || uid == own)
            continue;
        // Kept index-parallel to friends so LoadUserInfo can pair the two lists by position; a 0
        // returned here is resolved again there by look-up.
        contacts.push_back(FindOrAddContact(uid, false));
        friends.push_back(std::move(uid));
    }
    writeLog("%d friends", static_cast<int>(friends.size()));
    LoadUserInfo(friends, contacts);
}

void CQuorvelProto::LoadUserInfo(const std::vector<std::string>& uids,
                                 const std::vector<MCONTACT>& contacts) {
    // Sends at most kUserInfoBatch users per request: with n uids and batch size b, the requests
    // cover [0,b), [b,2b) and so on, the last one ending at n.
    for (std::size_t begin = 0; begin < uids.size(); begin += receive::kUserInfoBatch) {
        const std::size_t end = std::min(uids.size(), begin + receive::kUserInfoBatch);
        const ApiParams params{{"uids", receive::JoinIds(uids, begin, end)},
                               {"fields", "uid,first_name,last_name,online"},
                               {"emptyPictures", "false"}};
        const ApiReply reply = CallApi("api/users/getInfo", params, false);
        // The request's own failure line is enough; later batches still run.
        if (reply.code != kApiOk)
            continue;
        const std::vector<receive::UserRecord> users = receive::ReadUserRecords(reply.root);
        for (std::size_t i = 0; i < users.size(); ++i) {
            const receive::UserRecord& user = users[i];
            {
                // Scoped so the lock is released before the settings writes below.
                HostLockGuard guard(nameCacheLock);
                nameCache[user.uid] = user.displayName;
            }
            // The service answers in the order asked; where it did, the
            // contact is already known and a look-up per user is saved.
            const std::size_t asked = begin + i;
            // Reply position i is paired with begin + i only when that index stays inside this
            // batch and the list of contacts and the uid there matches. A skipped or reordered
            // user falls back to FindContact, and a user with no contact is skipped.
            const bool inOrder = asked < end && asked < contacts.size() && uids[asked] == user.uid;
            const MCONTACT contact =
                inOrder && contacts[asked] != 0 ? contacts[asked] : FindContact(user.uid);
            if (contact == 0)
                continue;
            // The nick written here is the same display name cached in nameCache above.
            writeSetting(contact, moduleName, keys::kNick, std::wstring_view(user.displayName));
            writeSetting(contact, moduleName, keys::kFirstName, std::wstring_view(user.firstName));
            writeSetting(contact, moduleName, keys::kLastName, std::wstring_view(user.lastName));
            writeSetting(contact, moduleName, keys::kStatus, user.status);
        }
    }
}
