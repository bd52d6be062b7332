// How the service's user records become contact names and status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace receive {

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
