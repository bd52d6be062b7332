// Settings keys that the receiving side reads and writes, all in the
// account's module unless noted.
#pragma once

#include <string_view>

namespace receive::keys {

inline constexpr std::string_view kUid = "UID";                  // contact, narrow text
inline constexpr std::string_view kNick = "Nick";                // contact, wide text
inline constexpr std::string_view kFirstName = "FirstName";      // contact, wide text
inline constexpr std::string_view kLastName = "LastName";        // contact, wide text
inline constexpr std::string_view kStatus = "Status";            // contact, 16-bit
inline constexpr std::string_view kChatRoom = "ChatRoom";        // contact, byte, set by the host
inline constexpr std::string_view kLastMsgTime = "LastMsgTime";  // contact, signed decimal text

}  // namespace receive::keys
