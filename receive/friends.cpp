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
    if (reply.code != kApiOk) {
        writeLog("friends/get failed: %d %s", reply.code, reply.text.c_str());
        return;
    }
    const std::string own = receive::OwnUidOf(*this);
    std::vector<std::string> friends;
    for (const JsonNode& item : JsonArrayItems(reply.root["items"])) {
        std::string uid = item.asText();
        if (uid.empty() || uid == own)
            continue;
        FindOrAddContact(uid, false);
        friends.push_back(std::move(uid));
    }
    writeLog("%d friends", static_cast<int>(friends.size()));
    LoadUserInfo(friends);
}

void CQuorvelProto::LoadUserInfo(const std::vector<std::string>& uids) {
    for (std::size_t begin = 0; begin < uids.size(); begin += receive::kUserInfoBatch) {
        const std::size_t end = std::min(uids.size(), begin + receive::kUserInfoBatch);
        const ApiParams params{{"uids", receive::JoinIds(uids, begin, end)},
                               {"fields", "uid,first_name,last_name,online"},
                               {"emptyPictures", "false"}};
        const ApiReply reply = CallApi("api/users/getInfo", params, false);
        // The request's own failure line is enough; later batches still run.
        if (reply.code != kApiOk)
            continue;
        for (const JsonNode& user : JsonArrayItems(reply.root["items"])) {
            const std::string uid = user["uid"].asText();
            if (uid.empty())
                continue;
            const std::wstring firstName = user["first_name"].asWideText();
            const std::wstring lastName = user["last_name"].asWideText();
            const std::wstring name = receive::ComposeDisplayName(firstName, lastName);
            {
                HostLockGuard guard(nameCacheLock);
                nameCache[uid] = name;
            }
            const MCONTACT contact = FindContact(uid);
            if (contact == 0)
                continue;
            writeSetting(contact, moduleName, keys::kNick, std::wstring_view(name));
            writeSetting(contact, moduleName, keys::kFirstName, std::wstring_view(firstName));
            writeSetting(contact, moduleName, keys::kLastName, std::wstring_view(lastName));
            writeSetting(contact, moduleName, keys::kStatus,
                         receive::StatusFromOnline(user["online"].asText()));
        }
    }
}
