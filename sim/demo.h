#pragma once
// The demo data set: the demo account, its friends, a group chat, a few old
// messages (one with a photo, one still unread) and a friend who answers
// every private message.

#include <chrono>
#include <string>

#include "sim/auto_reply.h"
#include "sim/state.h"

namespace quorvel_sim {

inline constexpr const char* kDemoLogin = "demo@quorvel.example";
inline constexpr const char* kDemoPassword = "demo-password";

struct DemoIds {
    std::string demoUid;
    std::string responderUid;  // the friend who answers
    std::string chatId;
};

DemoIds loadDemoData(State& state, AutoResponder& responder, std::chrono::milliseconds replyDelay);

}  // namespace quorvel_sim
