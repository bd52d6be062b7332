/*
 * Turns the service's user records into names and host status, and joins id lists with commas for
 * batched requests.
 */
#include "receive/user_info.h"

#include "host/types.h"
#include "receive/json_text.h"

namespace receive {

std::wstring ComposeDisplayName(const std::wstring& firstName, const std::wstring& lastName) {
    std::wstring name = firstName;
    if (!lastName.empty()) {
        name += L' ';
        name += lastName;
    }
    return name;
}

uint16_t StatusFromOnline(std::string_view online) {
    // Any other value, such as "ONLINE" or "true", counts as online.
    const bool offline = online.empty() || online == "OFFLINE" || online == "false";
    return static_cast<uint16_t>(offline ? kStatusOffline : kStatusOnline);
}

std::string JoinIds(const std::vector<std::string>& ids, std::size_t begin, std::size_t end) {
    std::string joined;
    // The loop also stops at the vector's end, so ids {a, b, c} with begin 1 and end 5 give "b,c";
    // a begin at or past end gives empty text.
    for (std::size_t i = begin; i < end && i < ids.size(); ++i) {
        if (i != begin)
            joined += ',';
        joined += ids[i];
    }
    return joined;
}

std::vector<UserRecord> ReadUserRecords(const JsonNode& root) {
    std::vector<UserRecord> users;
    for (const JsonNode& user : JsonArrayItems(root["items"])) {
        UserRecord record;
        record.uid = user["uid"].asText();
        // A record with an empty or missing uid is skipped, and the items after it are still read.
        if (record.uid.empty())
            continue;
        record.firstName = user["first_name"].asWideText();
        record.lastName = user["last_name"].asWideText();
        record.displayName = ComposeDisplayName(record.firstName, record.lastName);
        record.status = StatusFromOnline(user["online"].asText());
        users.push_back(std::move(record));
    }
    return users;
}

}  // namespace receive
