// Threads owned by accounts: stopping joins all of them, also those started
// while the stop runs, and none outlives its account. Between bodies a thread
// waits for the next one instead of ending.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/account_registry.h"
#include "runtime/testing/test_host.h"
#include "tests/runtime_frame/test_plugin.h"

namespace {

using frame_test::TestAccount;

class AccountThreads : public ::testing::Test {
  protected:
    frame_test::TestPlugin plugin;  // outlives the host, which destroys its accounts
    runtime::testing::TestHost host;
};

// Each thread waits for the stop request and then starts its successor, so
// new threads appear while the host is joining.
void startChain(TestAccount& account, int remaining, std::atomic<int>& finished) {
    account.spawn([&account, remaining, &finished] {
        account.waitForStop();
        if (remaining > 0)
            startChain(account, remaining - 1, finished);
        ++finished;
    });
}

TEST_F(AccountThreads, StopJoinsThreadsStartedWhileStopping) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        startChain(account, 4, finished);

    runtime::stopAccount(account);

    EXPECT_EQ(finished.load(), 15);
    EXPECT_EQ(runtime::runningAccountThreads(account), 0u);
}

TEST_F(AccountThreads, DestroyingAnAccountJoinsItsThreadsFirst) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    std::atomic<int> finished{0};
    startChain(account, 3, finished);
    TestAccount::threadsRunningAtDestruction = 99;

    EXPECT_TRUE(runtime::destroyAccount(plugin, "acc1"));

    EXPECT_EQ(TestAccount::threadsRunningAtDestruction.load(), 0u);
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(runtime::findAccount("acc1"), nullptr);
}

TEST_F(AccountThreads, StoppingOneAccountLeavesTheOtherRunning) {
    auto& first = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    auto& second = host.createAccount<TestAccount>(plugin, "acc2", L"B");
    std::atomic<int> finished{0};
    startChain(first, 0, finished);
    startChain(second, 0, finished);

    runtime::stopAccount(first);

    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(runtime::runningAccountThreads(second), 1u);
    runtime::stopAccount(second);
    EXPECT_EQ(finished.load(), 2);
}

TEST_F(AccountThreads, AnAccountCanStartThreadsAgainAfterAStop) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    runtime::stopAccount(account);
    std::atomic<bool> ran{false};
    account.spawn([&] { ran = true; });
    ASSERT_TRUE(runtime::waitForAccountThreads(account));
    EXPECT_TRUE(ran.load());
}

TEST_F(AccountThreads, AnExceptionEndsOnlyItsThreadAndIsLogged) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    account.spawn([] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(runtime::waitForAccountThreads(account));
    EXPECT_TRUE(host.logContains("[acc1] account thread ended by an exception: boom"));
}

TEST_F(AccountThreads, StoppingFromAnAccountThreadIsRefused) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    std::atomic<bool> refused{false};
    account.spawn([&] {
        try {
            runtime::stopAccount(account);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    ASSERT_TRUE(runtime::waitForAccountThreads(account));
    EXPECT_TRUE(refused.load());
}

// One body after another: the account's first thread comes with a spare,
// and every later body runs on one of those two instead of a new thread.
TEST_F(AccountThreads, LaterBodiesRunOnWaitingThreads) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    std::mutex mutex;
    std::set<std::thread::id> ranOn;
    for (int i = 0; i < 20; ++i) {
        account.spawn([&] {
            std::lock_guard lock(mutex);
            ranOn.insert(std::this_thread::get_id());
        });
        ASSERT_TRUE(runtime::waitForIdleAccount(account));
    }
    EXPECT_LE(ranOn.size(), 2u);
    EXPECT_EQ(runtime::accountThreadCount(account), 2u);

    runtime::stopAccount(account);  // a stopped account keeps no thread
    EXPECT_EQ(runtime::accountThreadCount(account), 0u);
}

// More bodies at once than threads wait: each gets a thread of its own, and
// once they have returned only two threads stay waiting.
TEST_F(AccountThreads, ABurstLeavesAtMostTwoWaitingThreads) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> finished{0};
    for (int i = 0; i < 6; ++i) {
        account.spawn([&] {
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return open; });
            ++finished;
        });
    }
    EXPECT_EQ(runtime::runningAccountThreads(account), 6u);
    EXPECT_EQ(runtime::accountThreadCount(account), 6u);  // the spare took the second
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    opened.notify_all();

    ASSERT_TRUE(runtime::waitForIdleAccount(account));
    EXPECT_EQ(finished.load(), 6);
    EXPECT_EQ(runtime::accountThreadCount(account), 2u);
}

// What a body captured goes when it returns, though its thread stays.
TEST_F(AccountThreads, AReturnedBodyReleasesWhatItHeld) {
    auto& account = host.createAccount<TestAccount>(plugin, "acc1", L"A");
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    account.spawn([held = std::move(held)] {});
    ASSERT_TRUE(runtime::waitForIdleAccount(account));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(runtime::accountThreadCount(account), 2u);
}

}  // namespace
