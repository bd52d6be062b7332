#pragma once
// The demo data set: the demo account, its friends, two group chats (one
// whose id and topic hold quotes, a backslash, control characters and other
// Unicode), a few old messages (one with a photo, one still unread), a friend
// who answers every private message and a friend who answers in the hike chat.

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
    std::string chatResponderUid;  // who answers in chatId
    std::string oddChatId;         // the chat with the awkward id and topic
};

// The awkward chat: its id and topic as the service gives them out.
inline constexpr const char* kDemoOddChatId = "ops \"night\" \\ shift\x01\t\xE2\x98\x95";
inline constexpr const char* kDemoOddChatTopic = "Caf\xC3\xA9 \"late\" \\ crew\t\xE2\x98\x95";

DemoIds loadDemoData(State& state, AutoResponder& responder, std::chrono::milliseconds replyDelay);

}  // namespace quorvel_sim
