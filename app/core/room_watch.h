// Follows the chat rooms of every account and tells the faces
// (core_events.h: RoomChanged) when one goes online or offline, gets a new
// title, or a member joins it after it was first online in this run (the
// members a room starts with are not told one by one).
//
// Threads: the host's chat notices arrive on the thread that caused them (an
// account's worker); the events are published there.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/core/core_events.h"
#include "runtime/base/subscription.h"
#include "runtime/chat/chat_registry.h"

namespace app {

class RoomWatch {
  public:
    explicit RoomWatch(CoreEvents& events);
    RoomWatch(const RoomWatch&) = delete;
    RoomWatch& operator=(const RoomWatch&) = delete;

  private:
    using RoomKey = std::pair<std::string, std::wstring>;  // module, room id

    void onNotice(const runtime::chat::Notice& notice);

    CoreEvents& events_;
    std::mutex mutex_;
    std::set<RoomKey> online_;     // online now
    std::set<RoomKey> wasOnline_;  // online at some time in this run

    // Last: released first, so no notice runs into a half-destroyed object.
    runtime::Subscription subscription_;
};

}  // namespace app
