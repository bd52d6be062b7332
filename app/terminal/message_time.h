// When a message was written, as live lines and history pages show it: the
// time alone for today's messages ("14:02"), the date too for any other day
// ("2026-12-16 14:02"), in the local time zone. A message dated after today
// (a clock that is off) shows its date as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Seconds since the epoch, now. Tests hand in one they set.
using Clock = std::function<uint32_t()>;
// The system's clock.
uint32_t wallClockSeconds();

std::string messageTime(uint32_t written, uint32_t now);

}  // namespace app
