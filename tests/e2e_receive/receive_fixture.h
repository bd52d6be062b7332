// End to end: the real runtime with a profile on disk loads the real
// libquorvel.so, which talks through libcurl and TLS to an in-process
// quorvel-sim. The worker's waits are held by a WaitControl, so a test runs
// one poll round at a time, without sleeping.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/acks.h"
#include "host/contacts.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/frame/runtime.h"
#include "runtime/log/sinks.h"
#include "runtime/net/network_settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/server.h"
#include "tests/support/plugin_path.h"
#include "tests/support/sim_network.h"

namespace receive_e2e {

inline constexpr const char* kModule = "Quorvel1";
inline constexpr std::chrono::seconds kGuard{30};  // deadlock guard only

class ReceiveFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        server_ = quorvel_sim::Server::start();
        ann = sim().state().addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
        bob = sim().state().addUser({"", {"bob"}, "pw-bob", "Bob", "Stone", "web"});
        sim().state().addFriendship(ann, bob);
        startHost(true);
    }

    void TearDown() override {
        stopHost();
        server_.reset();
    }

    // Opens the profile folder and loads the plug-in; the first time also
    // configures the account and the network settings.
    void startHost(bool firstTime) {
        runtime_ = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{folder_.path()});
        logRegistration_ = runtime::log::addSink(log_);
        acks_ = runtime::subscribeAcks([this](const Ack& ack) {
            std::lock_guard<std::mutex> lock(mutex_);
            acksSeen_.push_back(ack);
            changed_.notify_all();
        });
        auto& plugin = runtime_->loadPlugin(kQuorvelLibraryPath);
        if (firstTime) {
            useSimulatedService(sim());
            account_ = &plugin.createAccount(kModule, L"Ann at Quorvel");
            writeSetting(0, kModule, "Login", L"ann");
            writeSetting(0, kModule, "Password", "pw-ann");
        } else {
            ASSERT_EQ(plugin.accounts().size(), 1u);
            account_ = plugin.accounts()[0];
        }
    }

    // Unloads the plug-in (stopping its account) and closes the profile.
    void stopHost() {
        acks_ = {};
        runtime_.reset();
        logRegistration_.reset();
        account_ = nullptr;
    }

    void restartHost() {
        goOffline();
        stopHost();
        startHost(false);
    }

    quorvel_sim::Server& sim() { return *server_; }
    PROTO_INTERFACE& account() { return *account_; }

    // Goes online; true once the worker has logged in, loaded the friends,
    // run its first poll round and waits for the next.
    ::testing::AssertionResult goOnline() {
        const std::size_t waits = waits_.waitCount();
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOnline); });
        if (!waitForStatus(kStatusOnline))
            return ::testing::AssertionFailure() << "not online";
        if (!waits_.awaitWaits(waits + 1, kGuard)) {
            return ::testing::AssertionFailure() << "no wait after the first round";
        }
        return ::testing::AssertionSuccess();
    }

    void goOffline() {
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOffline); });
        ASSERT_TRUE(runtime::waitForAccountThreads(*account_, kGuard));
        ASSERT_EQ(account_->currentStatus, kStatusOffline);
    }

    // Ends the worker's wait as a time-out and returns once the round after
    // it has ended and the worker waits again.
    void runRound() {
        ASSERT_TRUE(waits_.awaitHeld(1, kGuard));
        const std::size_t waits = waits_.waitCount();
        ASSERT_TRUE(waits_.releaseOne());
        ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));
    }

    bool waitForStatus(int status) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] {
            for (std::size_t i = statusSeen_; i < acksSeen_.size(); ++i) {
                const Ack& ack = acksSeen_[i];
                if (ack.type != AckType::Status)
                    continue;
                if (std::get<int64_t>(ack.param) == status) {
                    statusSeen_ = i + 1;
                    return true;
                }
            }
            return false;
        });
    }

    MCONTACT contactOf(const std::string& uid) {
        const auto found = findContactsBySetting(kModule, "UID", uid);
        return found.empty() ? 0 : found.front();
    }

    std::vector<StoredEvent> history(const std::string& uid) {
        const MCONTACT contact = contactOf(uid);
        return contact == 0 ? std::vector<StoredEvent>{} : runtime::listContactEvents(contact);
    }

    std::size_t logCount(std::string_view text) const {
        std::size_t count = 0;
        for (const auto& entry : log_->entries())
            count += entry.text == text ? 1 : 0;
        return count;
    }

    std::string ann;
    std::string bob;
    runtime::testing::WaitControl waits_;

  private:
    runtime::testing::TempProfileFolder folder_;
    std::unique_ptr<quorvel_sim::Server> server_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::log::MemorySink> log_ = std::make_shared<runtime::log::MemorySink>();
    runtime::log::SinkRegistration logRegistration_;
    runtime::Subscription acks_;
    PROTO_INTERFACE* account_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ack> acksSeen_;
    std::size_t statusSeen_ = 0;
};

}  // namespace receive_e2e
