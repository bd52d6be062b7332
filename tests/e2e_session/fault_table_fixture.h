// The account of Ann (friend: Bob) end to end against an in-process
// quorvel-sim, for trying every request path against every fault: the real
// runtime (profile in memory) loads the real libquorvel.so. The worker's waits
// are held, so a test runs one poll round at a time; a request held by a delay
// fault outlasts the client because the simulator holds it until released,
// while a transport wrapper gives that one path a short client time-out.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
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
#include "runtime/net/transport.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/frame_waits.h"
#include "sim/conversations.h"
#include "sim/server.h"
#include "tests/e2e_session/plugin_path.h"
#include "tests/support/sim_network.h"

namespace fault_table {

inline constexpr const char* kModule = "Quorvel1";
inline constexpr std::chrono::seconds kGuard{30};  // against a hang only

// Gives requests whose address holds a marker a short time-out. Only a
// request the simulator holds until released gets that marker, so the
// time-out always fires, however slow the machine.
class ShortTimeouts final : public runtime::net::Transport {
  public:
    ShortTimeouts() : inner_(runtime::net::currentTransport()) {
        previous_ = runtime::net::installTransport(this);
    }
    ~ShortTimeouts() override { runtime::net::installTransport(previous_); }
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

    // Empty: no request is shortened.
    void shorten(std::string marker) {
        std::lock_guard<std::mutex> lock(mutex_);
        marker_ = std::move(marker);
    }

    runtime::net::Exchange perform(NetUser& user, const HttpRequest& request,
                                   const runtime::net::BodySink& sink) override {
        bool shorten = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shorten = !marker_.empty() && request.url.find(marker_) != std::string::npos;
        }
        if (!shorten)
            return inner_.perform(user, request, sink);
        HttpRequest copy = request;
        copy.timeoutMs = 200;
        return inner_.perform(user, copy, sink);
    }

  private:
    runtime::net::Transport& inner_;
    runtime::net::Transport* previous_ = nullptr;
    std::mutex mutex_;
    std::string marker_;
};

class AccountFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        server_ = quorvel_sim::Server::start();
        ann = sim().state().addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
        bob = sim().state().addUser({"", {"bob"}, "pw-bob", "Bob", "Stone", "web"});
        sim().state().addFriendship(ann, bob);
        timeouts_ = std::make_unique<ShortTimeouts>();
        runtime_ = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{});
        logRegistration_ = runtime::log::addSink(log_);
        acks_ = runtime::subscribeAcks([this](const Ack& ack) {
            std::lock_guard<std::mutex> lock(mutex_);
            acksSeen_.push_back(ack);
            changed_.notify_all();
        });
        useSimulatedService(sim());
        auto& plugin = runtime_->loadPlugin(kQuorvelLibraryPath);
        account_ = &plugin.createAccount(kModule, L"Ann at Quorvel");
        writeSetting(0, kModule, "Login", L"ann");
        writeSetting(0, kModule, "Password", "pw-ann");
    }

    void TearDown() override {
        acks_ = {};
        runtime_.reset();
        logRegistration_.reset();
        timeouts_.reset();
        server_.reset();
    }

    quorvel_sim::Server& sim() { return *server_; }
    PROTO_INTERFACE& account() { return *account_; }
    ShortTimeouts& timeouts() { return *timeouts_; }

    std::size_t ackCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return acksSeen_.size();
    }
    // The first acknowledgement after the first `from` that matches.
    template <class Match>
    std::optional<Ack> awaitAck(std::size_t from, Match match) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Ack> found;
        changed_.wait_for(lock, kGuard, [&] {
            for (std::size_t i = from; i < acksSeen_.size(); ++i) {
                if (match(acksSeen_[i])) {
                    found = acksSeen_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    static bool IsStatus(const Ack& ack, int status) {
        return ack.type == AckType::Status && std::get_if<int64_t>(&ack.param) &&
               std::get<int64_t>(ack.param) == status;
    }

    // Goes online: true once the worker logged in and waits after its first
    // round; false when the login failed (its thread has then ended).
    bool goOnline() {
        const std::size_t from = ackCount();
        const std::size_t waits = waits_.waitCount();
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOnline); });
        const auto status = awaitAck(from, [](const Ack& ack) {
            return IsStatus(ack, kStatusOnline) || IsStatus(ack, kStatusOffline);
        });
        EXPECT_TRUE(status) << "no status change";
        if (!status || !IsStatus(*status, kStatusOnline)) {
            EXPECT_TRUE(runtime::waitForAccountThreads(*account_, kGuard));
            return false;
        }
        EXPECT_TRUE(waits_.awaitWaits(waits + 1, kGuard)) << "no wait after the first round";
        return true;
    }
    void goOffline() {
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOffline); });
        ASSERT_TRUE(runtime::waitForAccountThreads(*account_, kGuard));
        ASSERT_EQ(account_->currentStatus, kStatusOffline);
    }
    // Ends the worker's wait as a time-out; returns once the round after it
    // has ended and the worker waits again.
    void runRound() {
        ASSERT_TRUE(waits_.awaitHeld(1, kGuard));
        const std::size_t waits = waits_.waitCount();
        ASSERT_TRUE(waits_.releaseOne());
        ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));
    }

    MCONTACT contactOf(const std::string& uid) {
        const auto found = findContactsBySetting(kModule, "UID", uid);
        return found.empty() ? 0 : found.front();
    }
    std::vector<StoredEvent> history(const std::string& uid) {
        const MCONTACT contact = contactOf(uid);
        return contact == 0 ? std::vector<StoredEvent>{} : runtime::listContactEvents(contact);
    }
    // How often the history of uid's contact holds a message event with text.
    std::size_t storedCount(const std::string& uid, const std::string& text) {
        std::size_t n = 0;
        for (const StoredEvent& event : history(uid))
            n += event.type == kEventTypeMessage && event.record.text == text ? 1 : 0;
        return n;
    }
    std::string mark(const std::string& uid) {
        const MCONTACT contact = contactOf(uid);
        return contact == 0 ? std::string("(no contact)")
                            : readSetting(contact, kModule, "LastMsgTime", "");
    }
    // How often the service holds a message with text between Ann and uid.
    std::size_t serviceCount(const std::string& uid, const std::string& text) {
        std::size_t n = 0;
        for (const auto& message :
             sim().state().messages(ann, quorvel_sim::privateConversationId(uid)))
            n += message.text == text ? 1 : 0;
        return n;
    }

    // A private message from author to peer, with photos.
    void post(const std::string& author, const std::string& peer, const std::string& text,
              const std::vector<std::string>& pictures = {}) {
        quorvel_sim::PostSpec spec;
        spec.author = author;
        spec.peer = peer;
        spec.text = text;
        for (const std::string& picture : pictures)
            spec.photos.push_back({picture, true});
        sim().state().post(spec);
    }

    // Log lines that begin with text.
    std::size_t logCount(std::string_view text) const {
        std::size_t count = 0;
        for (const auto& entry : log_->entries())
            count += entry.text.starts_with(text) ? 1 : 0;
        return count;
    }
    // The first log line that begins with text; empty when there is none.
    std::string logLine(std::string_view text) const {
        for (const auto& entry : log_->entries()) {
            if (entry.text.starts_with(text))
                return entry.text;
        }
        return {};
    }

    std::string ann;
    std::string bob;
    runtime::testing::WaitControl waits_;

  private:
    std::unique_ptr<quorvel_sim::Server> server_;
    std::unique_ptr<ShortTimeouts> timeouts_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::log::MemorySink> log_ = std::make_shared<runtime::log::MemorySink>();
    runtime::log::SinkRegistration logRegistration_;
    runtime::Subscription acks_;
    PROTO_INTERFACE* account_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ack> acksSeen_;
};

}  // namespace fault_table
