// The demo's account and how the service's host names reach a simulator on
// this machine: what the demo sets up, and what help and the network
// commands tell the user, whichever face shows them.
#pragma once

#include <string>

namespace app {

// The "ConnectTo" entries that send each of the service's host names (on
// port 443) to the simulator on 127.0.0.1.
std::string simConnectTo(int port);

inline constexpr const char* kDemoLogin = "demo@quorvel.example";
inline constexpr const char* kDemoPassword = "demo-password";
inline constexpr const char* kDemoAccount = "Demo";

}  // namespace app
