// Live lines about chat rooms: a room going online or offline, a new title,
// a member who joined after the room was first online in this run (the
// members a room starts with are not announced one by one).
//
// Threads: the host's chat notices arrive on the thread that caused them
// (an account's worker); the lines go to the thread-safe console.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/terminal/console.h"
#include "runtime/chat/chat_registry.h"

namespace app {

class RoomEvents {
  public:
    explicit RoomEvents(Console& console);
    RoomEvents(const RoomEvents&) = delete;
    RoomEvents& operator=(const RoomEvents&) = delete;

  private:
    using RoomKey = std::pair<std::string, std::wstring>;  // module, room id

    void onNotice(const runtime::chat::Notice& notice);

    Console& console_;
    std::mutex mutex_;
    std::set<RoomKey> online_;     // online now
    std::set<RoomKey> wasOnline_;  // online at some time in this run

    // Last: released first, so no notice runs into a half-destroyed object.
    runtime::Subscription subscription_;
};

}  // namespace app
