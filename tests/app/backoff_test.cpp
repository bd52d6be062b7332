// The reconnect delays: doubling from the base, capped, spread by jitter
// within its band, and put into words.
#include <gtest/gtest.h>

#include "app/core/backoff.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The nominal delay is 5 s × 2^attempt, capped at 300 s; spread 0, 0.5 and 1 scale it by 0.8, 1
// and 1.2. For example, attempt 2 gives 20 s, so 16 s to 24 s. Attempt 6 gives 320 s, capped to
// 300, so 240 s at spread 0, and 360 cut back to 300 s at spread 1. Spreads outside 0..1 act as 0
// or 1.
TEST(BackoffPolicyTest, DelaysDoubleUpToTheCapWithinTheirJitterBand) {
    const app::BackoffPolicy policy;  // 5 s, doubling, 5 min cap, 20 % jitter
    struct Case {
        int attempt;
        double spread;
        milliseconds expected;
    };
    const Case cases[] = {
        {0, 0.5, seconds(5)},          {1, 0.5, seconds(10)},
        {2, 0.5, seconds(20)},         {5, 0.5, seconds(160)},
        {6, 0.5, seconds(300)},        {7, 0.5, seconds(300)},
        {1000, 0.5, seconds(300)},  // no overflow however long it goes on
        {0, 0.0, milliseconds(4000)},  {0, 1.0, milliseconds(6000)},
        {2, 0.0, seconds(16)},         {2, 1.0, seconds(24)},
        {6, 0.0, seconds(240)},        {6, 1.0, seconds(300)},        // jitter never passes the cap
        {0, -3.0, milliseconds(4000)}, {0, 7.0, milliseconds(6000)},  // spread out of range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.delay(c.attempt, c.spread), c.expected)
            << "attempt " << c.attempt << ", spread " << c.spread;
    }
}

// The band is recomputed here independently. Steps of 0.125 are exact in binary, so the loop
// reaches 1.0 exactly.
TEST(BackoffPolicyTest, EveryDelayStaysInsideItsBand) {
    const app::BackoffPolicy policy;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const milliseconds nominal =
            std::min<milliseconds>(seconds(5) * (1 << attempt), seconds(300));
        for (double spread = 0.0; spread <= 1.0; spread += 0.125) {
            const milliseconds delay = policy.delay(attempt, spread);
            EXPECT_GE(delay.count(), nominal.count() * 8 / 10) << attempt << " " << spread;
            EXPECT_LE(delay.count(), std::min<long long>(nominal.count() * 12 / 10, 300000));
        }
    }
}

// With base 1000 ms, attempt 9 would give 512 s and is capped to 300000 ms.
TEST(BackoffPolicyTest, AShortBaseForTestsStillDoubles) {
    app::BackoffPolicy policy;
    policy.base = milliseconds(1000);
    EXPECT_EQ(policy.delay(0, 0.5), milliseconds(1000));
    EXPECT_EQ(policy.delay(1, 0.5), milliseconds(2000));
    EXPECT_EQ(policy.delay(9, 0.5), milliseconds(300000));
}

// Delays round to the nearest second with at least 1 s (1499 ms gives 1 s). From 60 s on they show
// minutes, plus seconds unless zero: 288000 ms gives 4 min 48 s.
TEST(BackoffPolicyTest, DelaysInWords) {
    struct Case {
        milliseconds delay;
        const char* words;
    };
    const Case cases[] = {
        {milliseconds(0), "1 s"},
        {milliseconds(800), "1 s"},
        {milliseconds(1499), "1 s"},
        {milliseconds(20000), "20 s"},
        {milliseconds(59499), "59 s"},
        {milliseconds(60000), "1 min"},
        {milliseconds(288000), "4 min 48 s"},
        {milliseconds(300000), "5 min"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::delayInWords(c.delay), c.words) << c.delay.count();
}

}  // namespace
