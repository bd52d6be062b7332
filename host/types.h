// Basic types and constants shared by the host and its protocol plug-ins.
#pragma once

#include <cstdint>

// A contact (or chat-room entry) of the host; 0 stands for the account itself.
using MCONTACT = uint32_t;
// A stored history event; 0 means none.
using MEVENT = uint32_t;

// Status numbers. Every status from 1 to 10000 counts as "connecting".
inline constexpr int kStatusConnecting = 1;
inline constexpr int kStatusOffline = 40071;
inline constexpr int kStatusOnline = 40072;

constexpr bool isConnectingStatus(int status) {
    return static_cast<uint32_t>(status) - 1u < 10000u;
}

// Acknowledgements a protocol reports to the host.
enum class AckType : int { Message = 0, File = 2, Login = 9, Status = 12 };
enum class AckResult : int { Success = 0, Failed = 1, FileUploaded = 101, FileStarted = 102 };

// The parameter of a login-failure acknowledgement.
enum class LoginFailure : int {
    Refused = 1,        // refused by the service, no password, or verification asked
    NoConnection = 2,   // the login request got no usable reply
    NoCredentials = 4,  // login name or secret missing
    NoSession = 7,      // the reply held no session
};

// Capability queries the host asks a protocol (QueryCapabilities).
namespace capability {
inline constexpr int kFlags1 = 1;
inline constexpr int kFlags2 = 2;
inline constexpr int kFlags3 = 3;
inline constexpr int kFlags4 = 4;
inline constexpr int kUniqueIdText = 100;     // answer: label of the unique-id setting
inline constexpr int kUniqueIdSetting = 101;  // answer: key of the unique-id setting
}  // namespace capability

// The protocol type of a plug-in whose protocol has accounts.
inline constexpr int kProtocolTypeAccounts = 1002;

// History event types and flags.
inline constexpr int kEventTypeMessage = 0;
inline constexpr int kEventTypeFile = 1002;
inline constexpr uint32_t kEventFlagSent = 2;  // written by the account's own user
inline constexpr uint32_t kEventFlagRead = 4;
inline constexpr uint32_t kEventFlagsOwn = kEventFlagSent | kEventFlagRead;
// A notice of the host about the conversation (messages that could not be
// fetched, say), not words of anyone in it; never unread. See host/history.h.
inline constexpr uint32_t kEventFlagNotice = 8;

// A window of the host's user interface. Headless here: the dialog object itself.
class CDlgBase;
using HostWindow = CDlgBase*;
