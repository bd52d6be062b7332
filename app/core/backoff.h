// How long an account waits before it tries to go online again after it
// dropped: a delay that doubles from one try to the next, up to a cap, spread
// by a random share so that accounts (and clients) that dropped together do
// not all come back in the same instant.
#pragma once

#include <chrono>
#include <string>

namespace app {

struct BackoffPolicy {
    std::chrono::milliseconds base{5000};
    std::chrono::milliseconds cap{std::chrono::minutes(5)};
    // Each delay lies within this share above or below its nominal value.
    double jitter = 0.2;

    // The delay before try number `attempt` (0 for the first): base times 2
    // to the attempt, at most cap, moved by `spread` (0 up to 1: from the low
    // end of the jitter band to its high end) and never above cap.
    std::chrono::milliseconds delay(int attempt, double spread) const;
};

// "20 s", "1 min", "4 min 48 s": the delay rounded to whole seconds, at least 1 s.
std::string delayInWords(std::chrono::milliseconds delay);

}  // namespace app
