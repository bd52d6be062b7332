// Named services and host events: typed dispatch, subscription order, and
// release with the account.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "host/proto.h"
#include "host/services.h"
#include "runtime/frame/handlers.h"
#include "runtime/testing/test_host.h"

namespace {

struct Payload {
    int value = 0;
};
struct OtherPayload {
    int value = 0;
};

// The constructor registers "/Double" under the account's module name and subscribes OnEvent to
// "Test/Event", so both are live as soon as the object exists; events counts how often the hook
// ran.
class ServiceAccount : public PROTO<ServiceAccount> {
  public:
    ServiceAccount(const char* module, const wchar_t* name) : PROTO(module, name) {
        registerAccountService<Payload>("/Double", &ServiceAccount::Double);
        subscribeAccountEvent<Payload>("Test/Event", &ServiceAccount::OnEvent);
    }
    intptr_t Double(Payload payload) { return payload.value * 2; }
    int OnEvent(Payload& payload) {
        ++events;
        return payload.value;
    }
    int events = 0;
};

// Double is reached only through the module-qualified name with a Payload argument. A different
// payload type, another module's prefix or a name never registered each give -1 instead.
TEST(Services, CalledByModuleNameWithTheRegisteredPayloadTypeOnly) {
    runtime::testing::TestHost host;
    ServiceAccount account("acc1", L"A");
    EXPECT_EQ(callService("acc1/Double", Payload{21}), 42);
    EXPECT_EQ(callService("acc1/Double", OtherPayload{21}), -1);
    EXPECT_EQ(callService("acc2/Double", Payload{21}), -1);
    EXPECT_EQ(callService("acc1/Missing", Payload{21}), -1);
}

// Leaving the scope destroys the account, which takes its service and its event hook with it.
// Firing the event then gives 0, the result when no subscriber answers non-zero.
TEST(Services, GoWithTheirAccount) {
    runtime::testing::TestHost host;
    {
        ServiceAccount account("acc1", L"A");
        EXPECT_TRUE(runtime::hasService("acc1/Double"));
    }
    EXPECT_FALSE(runtime::hasService("acc1/Double"));
    Payload payload{1};
    EXPECT_EQ(fireHostEvent("Test/Event", payload), 0);
}

// The second registration under a taken name fails and leaves the first handler in place, so the
// call still answers 1, and the refusal is logged.
TEST(Services, ASecondServiceUnderTheSameNameIsRefused) {
    runtime::testing::TestHost host;
    auto first =
        runtime::registerTypedService<Payload>("Host/Thing", [](Payload&) { return intptr_t{1}; });
    auto second =
        runtime::registerTypedService<Payload>("Host/Thing", [](Payload&) { return intptr_t{2}; });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(callService("Host/Thing", Payload{}), 1);
    EXPECT_TRUE(host.logContains("Host/Thing is registered already"));
}

// Hooks run in subscription order, and the first non-zero answer stops the chain and becomes the
// result: a gives 0 and b gives 5, so c never runs. After b's handle is reset its hook is gone, so
// a and c both run and the result is 0.
TEST(HostEvents, SubscribersRunInOrderUntilOneAnswersNonZero) {
    std::vector<std::string> calls;
    auto hook = [&](std::string name, int answer) {
        return runtime::subscribeTypedHostEvent<Payload>("Test/Order",
                                                         [&calls, name, answer](Payload&) {
                                                             calls.push_back(name);
                                                             return answer;
                                                         });
    };
    auto a = hook("a", 0);
    auto b = hook("b", 5);
    auto c = hook("c", 0);
    Payload payload;
    EXPECT_EQ(fireHostEvent("Test/Order", payload), 5);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    b.reset();
    calls.clear();
    EXPECT_EQ(fireHostEvent("Test/Order", payload), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

// The hook for Payload is skipped when an OtherPayload is fired under the same event name: it
// neither runs nor counts, and the result is 0.
TEST(HostEvents, AHookIgnoresPayloadsOfAnotherType) {
    runtime::testing::TestHost host;
    ServiceAccount account("acc1", L"A");
    OtherPayload other{3};
    EXPECT_EQ(fireHostEvent("Test/Event", other), 0);
    EXPECT_EQ(account.events, 0);
    Payload payload{3};
    EXPECT_EQ(fireHostEvent("Test/Event", payload), 3);
    EXPECT_EQ(account.events, 1);
}

// True while the thread is blocked in the kernel on a lock (a futex call).
bool waitingOnALock(pid_t thread) {
    // The thread's syscall file under /proc starts with the number of the system call it is
    // blocked in; a thread not in a call shows no futex number there, so the answer is false.
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    call >> number;
    return number == SYS_futex;
}

// The hook spins inside its call until finish is set, while a second thread resets the
// subscription. If reset waits for the call in progress, returned is already true when reset comes
// back.
TEST(HostEvents, RemovingAHookWaitsForItsCallInProgress) {
    std::atomic<bool> inside{false};
    std::atomic<bool> finish{false};
    std::atomic<bool> returned{false};
    auto subscription = runtime::subscribeTypedHostEvent<Payload>("Test/Slow", [&](Payload&) {
        inside = true;
        while (!finish)
            std::this_thread::yield();
        returned = true;
        return 0;
    });
    std::thread caller([] {
        Payload payload;
        fireHostEvent("Test/Slow", payload);
    });
    while (!inside)
        std::this_thread::yield();
    bool returnedBeforeReset = false;
    std::atomic<pid_t> removerThread{0};
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        removerThread = ::gettid();
        subscription.reset();
        returnedBeforeReset = returned.load();
        removed = true;
    });
    // The call is let go only once the remover is blocked waiting for it; a
    // broken removal returns at once instead and is caught below.
    while (removerThread == 0 || (!removed && !waitingOnALock(removerThread)))
        std::this_thread::yield();
    // Only now may the hook return, once the remover has been seen waiting or already done.
    finish = true;
    remover.join();
    caller.join();
    EXPECT_TRUE(returnedBeforeReset);
}

}  // namespace
