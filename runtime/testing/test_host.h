// The test host: everything a plug-in test needs from the stand-in host, set
// up for the length of one test and torn down in the right order.
//
//   runtime::testing::TestHost host;
//   auto& account = host.createAccount<CQuorvelProto>(pluginObject, "acc1", L"Alice");
//   host.hostCall([&] { account.ChangeStatus(kStatusOnline); });
//   auto ack = host.waitForAck([](const Ack& a) { return a.type == AckType::Status; });
//   EXPECT_TRUE(host.logContains("session finished"));
//
// It holds: a fresh in-memory profile (or one in a given folder); a recorded log (a memory sink);
// recorded acknowledgements; a scripted message-box responder (a queue of
// answers, every request recorded; without a queued answer the cautious
// default); a recorded browser opener that never starts anything; and a
// WaitControl in Hold mode, so no account's wait passes in real time unless
// the test lets it (waits()). Accounts made through it are stopped and
// destroyed before the rest goes; the profile keeps them.
//
// One TestHost at a time. Construct and destroy it on the test's thread; the
// accessors are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/acks.h"
#include "host/plugin.h"
#include "host/proto.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/subscription.h"
#include "runtime/log/sinks.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/ui/message_box.h"

namespace runtime::testing {

// The real-time bound of the wait helpers: only a guard against a deadlocked
// test, never a timing assumption.
inline constexpr std::chrono::milliseconds kDeadlockGuard = std::chrono::seconds(30);

class TestHost {
  public:
    explicit TestHost(WaitControl::Mode waitMode = WaitControl::Mode::Hold,
                      const std::filesystem::path& profileFolder = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The log, each line "[tag] text" (escaped, without the time).
    std::vector<std::string> log() const;
    bool logContains(std::string_view text) const;
    std::size_t logCount(std::string_view text) const;
    void clearLog();

    // Acknowledgements in the order they were delivered.
    std::vector<Ack> acks() const;
    void clearAcks();
    // The first acknowledgement (recorded so far or arriving) that matches.
    std::optional<Ack> waitForAck(const std::function<bool(const Ack&)>& match,
                                  std::chrono::milliseconds guard = kDeadlockGuard) const;
    // Waits until at least count acknowledgements were recorded.
    bool waitForAckCount(std::size_t count, std::chrono::milliseconds guard = kDeadlockGuard) const;

    // Message boxes: queued answers are used in order; requests are recorded.
    void queueMessageBoxAnswer(int answer);
    std::vector<MessageBoxRequest> messageBoxes() const;

    // Addresses that openInBrowser let through, in order.
    std::vector<std::string> openedAddresses() const;

    WaitControl& waits() { return waits_; }

    // Runs fn as a call from the host into a plug-in operation.
    template <class Fn>
    decltype(auto) hostCall(Fn&& fn) {
        return runtime::hostCall(std::forward<Fn>(fn));
    }

    // Makes an account through the plug-in's factory (and the profile's
    // configuration); the TestHost stops and destroys it at its end.
    PROTO_INTERFACE& createAccount(CMPluginBase& plugin, std::string_view module,
                                   std::wstring_view displayName);
    template <class T>
    T& createAccount(CMPluginBase& plugin, std::string_view module, std::wstring_view displayName) {
        auto* account = dynamic_cast<T*>(&createAccount(plugin, module, displayName));
        if (account == nullptr)
            throw std::logic_error("the factory made another account type");
        return *account;
    }
    // Stops and destroys one account made above; the profile keeps its
    // configuration and data (runtime::unloadAccount). A test of the user's
    // removal calls runtime::destroyAccount.
    void destroyAccount(std::string_view module);

  private:
    struct Recorder;

    // Declaration order is teardown order, reversed: accounts go first, the
    // profile last.
    TestProfile profile_;
    std::shared_ptr<log::MemorySink> memoryLog_;
    log::SinkRegistration logRegistration_;
    std::shared_ptr<Recorder> recorder_;
    Subscription ackSubscription_;
    WaitControl waits_;
    std::vector<std::pair<CMPluginBase*, std::string>> accounts_;
};

}  // namespace runtime::testing
