// Live lines about chat rooms, as the core tells them (room_watch.h): a room
// going online or offline, a new title, a member who joined.
//
// Threads: events arrive on any thread; the lines go to the thread-safe
// console.
#pragma once

#include "app/core/core_events.h"
#include "app/terminal/console.h"

namespace app {

class RoomEvents {
  public:
    RoomEvents(Console& console, CoreEvents& events);
    RoomEvents(const RoomEvents&) = delete;
    RoomEvents& operator=(const RoomEvents&) = delete;

  private:
    void show(const RoomChanged& changed);

    Console& console_;
    CoreEvents::Subscription subscription_;  // last: ended first
};

}  // namespace app
