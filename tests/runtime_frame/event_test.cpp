// The auto-reset event and the test control of its waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/event.h"
#include "runtime/testing/frame_waits.h"

namespace {

using runtime::testing::WaitControl;
// Long enough that a wait in these tests ends only by a signal or a WaitControl release, never by
// real time.
constexpr uint32_t kLong = 60000;

TEST(AutoResetEvent, SignalGivenWhileNobodyWaitsReleasesExactlyOneLaterWait) {
    AutoResetEvent event;
    event.set();
    // The event holds at most one pending signal, so the first wait takes it and wait(0) then
    // finds none.
    event.set();  // a second signal does not pile up
    EXPECT_TRUE(event.wait(kLong));
    EXPECT_FALSE(event.wait(0));
}

TEST(AutoResetEvent, TimesOutInRealTimeWithoutControl) {
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(1));
}

// Under WaitControl's default mode the waits are held rather than timed. awaitHeld(2) returns once
// both threads are blocked, so the set below cannot come before either wait.
TEST(AutoResetEvent, OneSetReleasesExactlyOneOfTwoWaits) {
    WaitControl waits;
    AutoResetEvent event;
    std::atomic<int> signalled{0};
    std::atomic<int> timedOut{0};
    auto waiter = [&] { (event.wait(kLong) ? signalled : timedOut)++; };
    std::thread first(waiter);
    std::thread second(waiter);
    ASSERT_TRUE(waits.awaitHeld(2));

    event.set();
    // Exactly one wait took the signal; the other is still held.
    while (signalled.load() == 0)
        std::this_thread::yield();
    // The signalled wait has left the held set; releaseAll ends the remaining one as a timeout and
    // reports 1.
    EXPECT_EQ(waits.heldCount(), 1u);
    EXPECT_EQ(waits.releaseAll(), 1u);
    first.join();
    second.join();
    EXPECT_EQ(signalled.load(), 1);
    EXPECT_EQ(timedOut.load(), 1);
    EXPECT_FALSE(event.wait(0));
}

// releaseOne ends a held wait as a timeout (false) and records its requested timeout. With nothing
// held, it returns false.
TEST(WaitControl, HoldsUntilReleasedAsTimeOutAndRecordsTimeOuts) {
    WaitControl waits;
    AutoResetEvent event;
    bool result = true;
    std::thread waiter([&] { result = event.wait(15000); });
    ASSERT_TRUE(waits.awaitHeld());
    EXPECT_TRUE(waits.releaseOne());
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(waits.timeouts(), std::vector<uint32_t>{15000});
    EXPECT_FALSE(waits.releaseOne());
}

// FastForward makes every wait time out at once, but a pending set still makes the next wait
// succeed. Both timeouts are recorded, 5000 and 6000.
TEST(WaitControl, FastForwardTimesOutAtOnceButPendingSignalsStillCount) {
    WaitControl waits(WaitControl::Mode::FastForward);
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(5000));
    event.set();
    EXPECT_TRUE(event.wait(6000));
    EXPECT_EQ(waits.timeouts(), (std::vector<uint32_t>{5000, 6000}));
}

TEST(WaitControl, FastForwardNextThenHoldsAgain) {
    WaitControl waits;
    // The next two waits time out immediately. The third is held again, until the set releases it
    // as a success, so waitCount is 3.
    waits.fastForwardNext(2);
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(1000));
    EXPECT_FALSE(event.wait(1000));
    std::thread waiter([&] { event.wait(1000); });
    ASSERT_TRUE(waits.awaitHeld());
    event.set();
    waiter.join();
    EXPECT_EQ(waits.waitCount(), 3u);
}

// Destroying the control releases the held wait as a timeout. Without that, the join below would
// block for kLong.
TEST(WaitControl, DestroyingTheControlReleasesHeldWaits) {
    AutoResetEvent event;
    bool result = true;
    std::thread waiter;
    {
        WaitControl waits;
        waiter = std::thread([&] { result = event.wait(kLong); });
        ASSERT_TRUE(waits.awaitHeld());
    }
    waiter.join();
    EXPECT_FALSE(result);
}

}  // namespace
