// End to end: the real host runtime loads the real libquorvel.so, which talks
// through libcurl and TLS to an in-process quorvel-sim on 127.0.0.1. The
// host's network settings carry the simulator's CA and map the service's host
// names to its port, so the plug-in uses its own fixed addresses unchanged.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/acks.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/runtime.h"
#include "runtime/log/sinks.h"
#include "runtime/net/network_settings.h"
#include "runtime/testing/frame_waits.h"
#include "sim/server.h"
#include "tests/e2e_session/plugin_path.h"

class SessionFixture : public ::testing::Test {
  protected:
    static constexpr const char* kModule = "Quorvel1";
    static constexpr std::chrono::seconds kGuard{30};  // deadlock guard only

    // profileFolder empty: the profile lives in memory.
    void startHost(const std::filesystem::path& profileFolder = {}) {
        std::signal(SIGPIPE, SIG_IGN);
        server_ = quorvel_sim::Server::start();
        runtime_ = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{profileFolder});
        logRegistration_ = runtime::log::addSink(log_);
        acks_ = runtime::subscribeAcks([this](const Ack& ack) {
            std::lock_guard<std::mutex> lock(mutex_);
            statuses_.push_back(ack);
            changed_.notify_all();
        });
        const std::string port = std::to_string(server_->port());
        writeSetting(0, runtime::net::kNetworkModule, runtime::net::kCaBundleKey,
                     std::string_view(server_->caFile()));
        writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                     std::string_view("api.quorvel.example:443:127.0.0.1:" + port +
                                      ";apis.quorvel.example:443:127.0.0.1:" + port));
        plugin_ = &runtime_->loadPlugin(kQuorvelLibraryPath);
        account_ = &plugin_->createAccount(kModule, L"Ann at Quorvel");
    }

    // Unloads the plug-in and closes the profile; the simulator stays.
    void stopHost() {
        acks_ = {};
        runtime_.reset();
        logRegistration_.reset();
    }

    void TearDown() override {
        stopHost();
        server_.reset();
    }

    quorvel_sim::Server& sim() { return *server_; }
    PROTO_INTERFACE& account() { return *account_; }

    void setStatus(int status) {
        runtime::hostCall([&] { return account_->ChangeStatus(status); });
    }
    // Goes online and waits until the worker reported it and reached its
    // first wait (or until the login failed).
    ::testing::AssertionResult goOnline() {
        const std::size_t seen = ackCount();
        setStatus(kStatusOnline);
        std::unique_lock<std::mutex> lock(mutex_);
        bool online = false;
        const bool ended = changed_.wait_for(lock, kGuard, [&] {
            for (std::size_t i = seen; i < statuses_.size(); ++i) {
                const Ack& ack = statuses_[i];
                if (ack.type == AckType::Status && std::get<int64_t>(ack.param) == kStatusOnline) {
                    online = true;
                    return true;
                }
                if (ack.type == AckType::Status && std::get<int64_t>(ack.param) == kStatusOffline) {
                    return true;
                }
            }
            return false;
        });
        if (!ended)
            return ::testing::AssertionFailure() << "no status change";
        if (!online)
            return ::testing::AssertionFailure() << "the login failed";
        lock.unlock();
        // Past friends loading and the first poll round, waiting for the next.
        if (!waits_.awaitHeld(1, kGuard))
            return ::testing::AssertionFailure() << "no wait";
        return ::testing::AssertionSuccess();
    }
    // Goes offline and waits until every thread of the account has ended.
    void goOffline() {
        setStatus(kStatusOffline);
        ASSERT_TRUE(runtime::waitForAccountThreads(*account_));
        ASSERT_EQ(account_->currentStatus, kStatusOffline);
    }

    std::size_t ackCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_.size();
    }
    std::vector<std::string> logTexts() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->entries())
            texts.push_back(entry.text);
        return texts;
    }

    std::string storedToken() { return readSetting(0, kModule, "AuthToken", ""); }

    // The worker's waits between poll rounds hold until the account stops.
    runtime::testing::WaitControl waits_;

  private:
    std::unique_ptr<quorvel_sim::Server> server_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::log::MemorySink> log_ = std::make_shared<runtime::log::MemorySink>();
    runtime::log::SinkRegistration logRegistration_;
    runtime::Subscription acks_;
    runtime::PluginLibrary* plugin_ = nullptr;
    PROTO_INTERFACE* account_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ack> statuses_;
};
