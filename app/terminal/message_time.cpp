/*
 * Converts epoch seconds to local calendar parts and compares the written day with today's to
 * choose the time alone or the date too.
 */
#include "app/terminal/message_time.h"

#include <chrono>
#include <ctime>

namespace app {
namespace {

std::tm localParts(uint32_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

}  // namespace

uint32_t wallClockSeconds() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string messageTime(uint32_t written, uint32_t now) {
    const std::tm when = localParts(written);
    const std::tm today = localParts(now);
    // Both year and day of year must match, so a message from the same day a year earlier still
    // shows its date.
    const bool sameDay = when.tm_year == today.tm_year && when.tm_yday == today.tm_yday;
    char text[32];
    std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%Y-%m-%d %H:%M", &when);
    return text;
}

}  // namespace app
