// Shutting the host down while it is busy: three accounts online, a text send
// from each, an upload and a photo download held in flight by the service.
// Destroying the Runtime must stop and join every thread (the held requests
// are cancelled, not waited out) and leave the transfer objects the host
// still holds safe to ask and destroy.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/acks.h"
#include "host/contacts.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/base/subscription.h"
#include "runtime/frame/runtime.h"
#include "runtime/net/network_settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/transfers/file_transfers.h"
#include "sim/image.h"
#include "sim/server.h"
#include "tests/support/plugin_path.h"
#include "tests/support/sim_network.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 60s;  // deadlock guard only
constexpr auto kHeld = std::chrono::milliseconds(10min);

struct Login {
    const char* module;
    const char* login;
    const char* password;
};
constexpr Login kLogins[] = {
    {"Quorvel1", "ann", "pw-ann"}, {"Quorvel2", "bob", "pw-bob"}, {"Quorvel3", "cy", "pw-cy"}};

// Counts the accounts that reported "online", keeps each account's last
// status and the file events stored.
class Watch {
  public:
    Watch()
        : acks_(runtime::subscribeAcks([this](const Ack& ack) {
              if (ack.type != AckType::Status || std::get_if<int64_t>(&ack.param) == nullptr)
                  return;
              std::lock_guard<std::mutex> lock(mutex_);
              const int64_t status = std::get<int64_t>(ack.param);
              status_[ack.module] = status;
              if (status == kStatusOnline)
                  online_.insert(ack.module);
              changed_.notify_all();
          })),
          events_(runtime::subscribeEventAdded([this](const StoredEvent& event) {
              if (event.type != kEventTypeFile)
                  return;
              std::lock_guard<std::mutex> lock(mutex_);
              files_.push_back(event.id);
              changed_.notify_all();
          })) {}

    bool awaitOnline(std::size_t accounts) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return online_.size() >= accounts; });
    }
    bool awaitStatus(const std::string& module, int64_t status,
                     std::chrono::milliseconds guard = kGuard) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, guard, [&] {
            const auto found = status_.find(module);
            return found != status_.end() && found->second == status;
        });
    }
    MEVENT awaitFile() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kGuard, [&] { return !files_.empty(); });
        return files_.empty() ? 0 : files_.front();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> online_;
    std::map<std::string, int64_t> status_;
    std::vector<MEVENT> files_;
    runtime::Subscription acks_;
    runtime::EventSubscription events_;
};

TEST(Shutdown, BusyAccountsStopAndJoinWhenTheHostGoes) {
    std::signal(SIGPIPE, SIG_IGN);
    auto sim = quorvel_sim::Server::start();
    const std::string ann = sim->state().addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
    const std::string bob = sim->state().addUser({"", {"bob"}, "pw-bob", "Bob", "Stone", "web"});
    const std::string cy = sim->state().addUser({"", {"cy"}, "pw-cy", "Cy", "Park", "web"});
    sim->state().addFriendship(ann, bob);
    sim->state().addFriendship(bob, cy);
    sim->state().addFriendship(cy, ann);
    quorvel_sim::PostSpec photo;
    photo.author = bob;
    photo.peer = ann;
    photo.text = "our cat";
    photo.photos.push_back({quorvel_sim::makePng(64, 64, 1), true});
    sim->state().post(photo);

    runtime::testing::TempProfileFolder folder;
    const auto picture = folder.path() / "to-send.png";
    std::ofstream(picture, std::ios::binary) << quorvel_sim::makePng(32, 32, 2);

    // The workers' waits between rounds are held, so no round runs on a timer.
    runtime::testing::WaitControl waits;
    auto host = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{folder.path()});
    Watch watch;
    auto& plugin = host->loadPlugin(kQuorvelLibraryPath);
    useSimulatedService(*sim);
    std::vector<PROTO_INTERFACE*> accounts;
    for (const Login& login : kLogins) {
        PROTO_INTERFACE& account = plugin.createAccount(login.module, L"account");
        writeSetting(0, login.module, "Login", std::string_view(login.login));
        writeSetting(0, login.module, "Password", std::string_view(login.password));
        accounts.push_back(&account);
    }
    for (PROTO_INTERFACE* account : accounts)
        runtime::hostCall([&] { return account->ChangeStatus(kStatusOnline); });
    ASSERT_TRUE(watch.awaitOnline(accounts.size()));
    ASSERT_TRUE(waits.awaitHeld(accounts.size(), kGuard));  // every first round is done
    const MEVENT received = watch.awaitFile();
    ASSERT_NE(received, 0u);

    // From here the service holds every send, upload and picture.
    auto& faults = sim->faults();
    faults.add({"api/messagesV2/send", 10, quorvel_sim::FaultKind::Delay, kHeld});
    faults.add({"upload/*", 10, quorvel_sim::FaultKind::Delay, kHeld});
    faults.add({"getImage", 10, quorvel_sim::FaultKind::Stall, kHeld});

    auto friendOf = [&](std::size_t i) {
        const std::string uid = i == 0 ? bob : i == 1 ? cy : ann;
        const auto found = findContactsBySetting(kLogins[i].module, "UID", uid);
        return found.empty() ? MCONTACT{0} : found.front();
    };
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        ASSERT_NE(friendOf(i), 0u);
        runtime::hostCall([&] { return accounts[i]->SendText(friendOf(i), 0, "are you there?"); });
    }
    runtime::FileDownload download(received, folder.path() / "cat.png");
    runtime::FileOffer offer(*accounts[1], friendOf(1), L"a picture", {picture.wstring()});
    ASSERT_NE(offer.handle(), 0);
    ASSERT_TRUE(sim->requests().waitForCount("api/messagesV2/send", accounts.size(), kGuard));
    ASSERT_TRUE(sim->requests().waitForCount("upload/*", 1, kGuard));
    ASSERT_TRUE(sim->requests().waitForCount("getImage", 1, kGuard));

    auto stopped = std::async(std::launch::async, [&] { host.reset(); });
    if (stopped.wait_for(kGuard) != std::future_status::ready) {
        std::cerr << "the host did not stop: a thread was not joined\n";
        std::abort();  // a hung join cannot be recovered from
    }
    stopped.get();

    // What the host still holds ended with it, and says so.
    EXPECT_EQ(download.status().state, runtime::DownloadStatus::State::Failed);
    ASSERT_TRUE(offer.status().has_value());
    EXPECT_EQ(offer.status()->stage, runtime::OfferStatus::Stage::Failed);
}

// The service sends half of a poll reply and then holds the rest at its gate,
// which is never opened. Going offline ends the read at once and the account
// reports offline; destroying the host does not wait for the reply either.
TEST(Shutdown, AHeldPollReplyKeepsNeitherOfflineNorTheHostWaiting) {
    std::signal(SIGPIPE, SIG_IGN);
    auto sim = quorvel_sim::Server::start();
    const std::string ann = sim->state().addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
    const std::string bob = sim->state().addUser({"", {"bob"}, "pw-bob", "Bob", "Stone", "web"});
    sim->state().addFriendship(ann, bob);
    quorvel_sim::PostSpec hello;
    hello.author = bob;
    hello.peer = ann;
    hello.text = "hello";
    sim->state().post(hello);

    runtime::testing::TempProfileFolder folder;
    runtime::testing::WaitControl waits;
    auto host = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{folder.path()});
    Watch watch;
    auto& plugin = host->loadPlugin(kQuorvelLibraryPath);
    useSimulatedService(*sim);
    std::vector<PROTO_INTERFACE*> accounts;
    for (const Login& login : {kLogins[0], kLogins[1]}) {
        PROTO_INTERFACE& account = plugin.createAccount(login.module, L"account");
        writeSetting(0, login.module, "Login", std::string_view(login.login));
        writeSetting(0, login.module, "Password", std::string_view(login.password));
        accounts.push_back(&account);
    }
    for (PROTO_INTERFACE* account : accounts)
        runtime::hostCall([&] { return account->ChangeStatus(kStatusOnline); });
    ASSERT_TRUE(watch.awaitOnline(accounts.size()));
    ASSERT_TRUE(waits.awaitHeld(accounts.size(), kGuard));

    // The next round of each account is held in the middle of its reply.
    sim->faults().add({"api/messagesV2/getList", 2, quorvel_sim::FaultKind::Stall, kHeld});
    waits.releaseAll();
    ASSERT_TRUE(sim->faults().awaitWaiting(accounts.size(), kGuard));

    // The guard is shorter than the request's own time-out (40 s): an account
    // that waited its reply out would not be offline in time.
    runtime::hostCall([&] { return accounts[0]->ChangeStatus(kStatusOffline); });
    EXPECT_TRUE(watch.awaitStatus(kLogins[0].module, kStatusOffline, 20s));

    auto stopped = std::async(std::launch::async, [&] { host.reset(); });
    if (stopped.wait_for(20s) != std::future_status::ready) {
        std::cerr << "the host waited for a held reply\n";
        std::abort();  // a hung join cannot be recovered from
    }
    stopped.get();
}

}  // namespace
