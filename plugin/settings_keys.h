// Every settings key the plug-in reads or writes, with the value an absent
// setting reads as. Keys live under the account's module name unless noted;
// "account" keys are stored on contact 0, the others on a contact or on a
// chat room's contact.
#pragma once

#include <cstdint>
#include <string_view>

namespace keys {

// Per account.
inline constexpr std::string_view kLogin = "Login";  // wide text
inline constexpr std::wstring_view kLoginDefault = L"";
inline constexpr std::string_view kPassword = "Password";          // protected text, secret
inline constexpr std::string_view kAuthToken = "AuthToken";        // protected text, secret
inline constexpr std::string_view kPollInterval = "PollInterval";  // 32-bit, seconds
inline constexpr int32_t kPollIntervalDefault = 15;
// The worker never waits less than this, whatever "PollInterval" holds.
inline constexpr int32_t kPollIntervalMinimum = 5;
// The largest photo the service takes; a larger file is refused before any of
// it is read. A value of 0 or less reads as the default.
inline constexpr std::string_view kMaxPhotoBytes = "MaxPhotoBytes";  // 32-bit, bytes
inline constexpr int32_t kMaxPhotoBytesDefault = 16 << 20;

// Per contact.
inline constexpr std::string_view kUid = "UID";              // narrow text: the service's user id
inline constexpr std::string_view kNick = "Nick";            // wide text
inline constexpr std::string_view kFirstName = "FirstName";  // wide text
inline constexpr std::string_view kLastName = "LastName";    // wide text
inline constexpr std::string_view kStatus = "Status";        // 16-bit host status
inline constexpr std::string_view kChatRoom = "ChatRoom";    // byte, set by the host on rooms
inline constexpr uint8_t kChatRoomDefault = 0;
// Signed decimal milliseconds as narrow text; absent means no mark.
inline constexpr std::string_view kLastMsgTime = "LastMsgTime";
inline constexpr int64_t kLastMsgTimeDefault = 0;
// While a conversation has no mark yet: how many unread messages of others
// its first fetch is after, and the conversation's time they were counted
// at, as narrow text "<count> <milliseconds>"; absent when nothing is owed.
// Written before the request (the service marks the messages read even when
// its answer never arrives), removed once the mark is written.
inline constexpr std::string_view kPendingUnread = "PendingUnread";

// Per chat room.
inline constexpr std::string_view kConvId = "ConvId";                  // narrow text
inline constexpr std::string_view kNotifyDefaults = "NotifyDefaults";  // byte, 1 once applied
inline constexpr uint8_t kNotifyDefaultsDefault = 0;

// Per chat room, under the host's group-chat module.
inline constexpr std::string_view kChatModule = "Chat";
inline constexpr std::string_view kFilterEnabled = "FilterEnabled";  // byte
inline constexpr std::string_view kTrayIconMask = "TrayIconMask";    // 32-bit
inline constexpr std::string_view kTrayIconFlags = "TrayIconFlags";  // 32-bit
inline constexpr std::string_view kPopupMask = "PopupMask";          // 32-bit
inline constexpr std::string_view kPopupFlags = "PopupFlags";        // 32-bit
inline constexpr uint32_t kChatNotifyBitsDefault = 0;

}  // namespace keys
