// A plug-in and account class living in the test program itself, for tests
// of the frame that need accounts without loading a library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "host/plugin.h"
#include "host/proto.h"
#include "runtime/frame/account_lifecycle.h"

namespace frame_test {

class TestAccount : public PROTO<TestAccount> {
  public:
    TestAccount(const char* module, const wchar_t* displayName) : PROTO(module, displayName) {}
    ~TestAccount() override { threadsRunningAtDestruction = runtime::runningAccountThreads(*this); }

    void RequestStop() override {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
        stopChanged.notify_all();
    }
    // Blocks until RequestStop.
    void waitForStop() {
        std::unique_lock<std::mutex> lock(mutex);
        stopChanged.wait(lock, [&] { return stopRequested; });
    }

    // The protected host operations, opened up for tests.
    void spawn(std::function<void()> body) { startAccountThread(std::move(body)); }
    using PROTO::registerAccountService;
    using PROTO::subscribeAccountEvent;

    std::mutex mutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;

    static inline std::atomic<std::size_t> threadsRunningAtDestruction{0};
};

inline constexpr PLUGININFO kTestPluginInfo = {sizeof(PLUGININFO),
                                               "Frame test protocol",
                                               packVersion(1, 0, 0, 0),
                                               "tests",
                                               "tests",
                                               "",
                                               "",
                                               0,
                                               {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};

// Makes plain TestAccounts; destroys any account it is given.
class TestPlugin : public CMPluginBase {
  public:
    TestPlugin() : CMPluginBase("FrameTest", kTestPluginInfo) {
        registerProtocol(kProtocolTypeAccounts, &create, &destroy);
    }

  private:
    static PROTO_INTERFACE* create(const char* module, const wchar_t* displayName) {
        return new TestAccount(module, displayName);
    }
    static int destroy(PROTO_INTERFACE* account) {
        delete account;
        return 0;
    }
};

}  // namespace frame_test
