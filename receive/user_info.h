// How the service's user records become contact names and status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"

namespace receive {

// One user of an "api/users/getInfo" reply.
struct UserRecord {
    std::string uid;  // never empty
    std::wstring firstName;
    std::wstring lastName;
    std::wstring displayName;  // ComposeDisplayName of the two
    uint16_t status = 0;       // StatusFromOnline of "online"
};

// The users of the reply's "items" array, in reply order; objects without a
// "uid" are left out, anything that is not an array reads as empty.
std::vector<UserRecord> ReadUserRecords(const JsonNode& root);

// First name, then a blank and the last name when there is one.
std::wstring ComposeDisplayName(const std::wstring& firstName, const std::wstring& lastName);

// The host status of the service's "online" value: offline for an empty
// value, "OFFLINE" and "false"; online for anything else.
uint16_t StatusFromOnline(std::string_view online);

// The ids from begin (inclusive) to end (exclusive) joined by single commas.
std::string JoinIds(const std::vector<std::string>& ids, std::size_t begin, std::size_t end);

// At most this many ids go into one "api/users/getInfo" request.
inline constexpr std::size_t kUserInfoBatch = 100;

}  // namespace receive
