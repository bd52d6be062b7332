// How the messenger puts host numbers and times into words.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// "offline", "online", "connecting", or "status N".
std::string statusWord(int status);
// The reason of a failed login (the parameter of a login acknowledgement) of
// the module's account, and what to do about it.
std::string loginFailureText(int64_t reason, const std::string& module);
// Local time "YYYY-MM-DD HH:MM" of seconds since the epoch.
std::string localTime(uint32_t seconds);
uint32_t nowSeconds();

}  // namespace app
