/*
 * Derives a retry delay by doubling a base up to a cap and adding jitter, and puts a delay into
 * words for the user.
 */
#include "app/core/backoff.h"

#include <algorithm>
#include <cmath>

namespace app {

std::chrono::milliseconds BackoffPolicy::delay(int attempt, double spread) const {
    using std::chrono::milliseconds;
    const milliseconds ceiling = std::max(cap, milliseconds(0));
    milliseconds nominal = std::clamp(base, milliseconds(0), ceiling);
    // Doubling stops at the cap, so that no attempt count overflows.
    for (int i = 0; i < attempt && nominal < ceiling; ++i)
        nominal = std::min(nominal * 2, ceiling);
    // With nominal 20000 ms and jitter 0.2, spread 0 gives 16000 ms and spread 1 gives 24000 ms,
    // which is then capped.
    const double share = std::clamp(spread, 0.0, 1.0) * 2.0 - 1.0;  // -1 .. 1
    const double moved = static_cast<double>(nominal.count()) * (1.0 + jitter * share);
    const auto jittered = milliseconds(std::llround(std::max(moved, 0.0)));
    return std::min(jittered, ceiling);
}

std::string delayInWords(std::chrono::milliseconds delay) {
    // Rounds to the nearest second: 1499 ms gives 1 s, 1500 ms gives 2 s, and 288000 ms gives 4
    // min 48 s.
    const long long seconds = std::max<long long>(1, (delay.count() + 500) / 1000);
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    const long long minutes = seconds / 60;
    const long long rest = seconds % 60;
    return std::to_string(minutes) + " min" + (rest ? " " + std::to_string(rest) + " s" : "");
}

}  // namespace app
