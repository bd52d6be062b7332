// The network path end to end: the runtime with a profile on disk loads the
// real libquorvel.so, which talks through libcurl and TLS to quorvel-sim in
// this process. The worker's waits are held by a WaitControl, so each poll
// round is started by the benchmark, without sleeping. Figures only; nothing
// here fails.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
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
#include "runtime/net/network_settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/codec.h"
#include "sim/server.h"
#include "tests/support/plugin_path.h"
#include "tests/support/sim_client.h"
#include "tests/support/sim_network.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kModule = "Quorvel1";
constexpr std::chrono::seconds kGuard{30};  // deadlock guard only
constexpr const char* kSendPath = "api/messagesV2/send";

// The threads of this process.
std::set<long> ThreadIds() {
    std::set<long> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.insert(std::stol(entry->d_name));
        }
        closedir(tasks);
    }
    return ids;
}

// CPU time a thread has run, in nanoseconds (0 once it has ended).
double ThreadCpuNanos(long id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/schedstat");
    double nanos = 0;
    stat >> nanos;
    return nanos;
}

// CPU of this whole process so far, threads that ended included, in nanoseconds.
double ProcessCpuNanos() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1e9 + static_cast<double>(used.tv_nsec);
}

// CPU of this process less that of the `excluded` threads, which live on:
// what every other thread used, those that ended (a resolver's, a send's)
// included.
double CpuNanosExcept(const std::set<long>& excluded) {
    double others = 0;
    for (const long id : excluded)
        others += ThreadCpuNanos(id);
    return ProcessCpuNanos() - others;
}

// The same from the threads alive now only (what this benchmark used to
// count): the difference is the CPU of threads that ended.
double LiveCpuNanosExcept(const std::set<long>& excluded) {
    double total = 0;
    for (const long id : ThreadIds()) {
        if (!excluded.contains(id))
            total += ThreadCpuNanos(id);
    }
    return total;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// quorvel-sim with Ann and her friend Bob, and a messenger with Ann's account.
class Setup {
  public:
    Setup() {
        std::signal(SIGPIPE, SIG_IGN);
        sim_ = quorvel_sim::Server::start();
        auto& state = sim_->state();
        ann_ = state.addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
        bob_ = state.addUser({"", {"bob"}, "pw-bob", "Bob", "Stone", "web"});
        state.addFriendship(ann_, bob_);
        // Once the service answered, its request threads are all up: every
        // thread started from now on belongs to the messenger.
        bare_ = std::make_unique<sim_test::SimClient>(*sim_, true);
        bareSession_ = bare_->login("bob", "pw-bob");
        notMessenger_ = ThreadIds();

        runtime_ = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{folder_.path()});
        added_ = runtime::subscribeEventAdded([this](const StoredEvent&) { ++storedEvents_; });
        acks_ = runtime::subscribeAcks([this](const Ack& ack) {
            if (ack.type != AckType::Message)
                return;
            std::lock_guard lock(mutex_);
            acked_.push_back(ack.handle);
            ackedAt_ = Clock::now();
            changed_.notify_all();
        });
        auto& plugin = runtime_->loadPlugin(kQuorvelLibraryPath);
        useSimulatedService(*sim_);
        account_ = &plugin.createAccount(kModule, L"Ann at Quorvel");
        writeSetting(0, kModule, "Login", L"ann");
        writeSetting(0, kModule, "Password", "pw-ann");
    }
    ~Setup() {
        goOffline();
        acks_ = {};
        added_.reset();
        runtime_.reset();
    }

    // True once the worker has logged in, run its first round and waits again.
    bool goOnline() {
        const std::size_t waits = waits_.waitCount();
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOnline); });
        online_ = waits_.awaitWaits(waits + 1, kGuard);
        return online_;
    }

    bool goOffline() {
        if (!online_)
            return true;
        online_ = false;
        runtime::hostCall([&] { return account_->ChangeStatus(kStatusOffline); });
        return runtime::waitForAccountThreads(*account_, kGuard);
    }

    // Ends the worker's wait as a time-out; returns once the next round ran
    // and the worker waits again.
    bool runRound() {
        if (!waits_.awaitHeld(1, kGuard))
            return false;
        const std::size_t waits = waits_.waitCount();
        return waits_.releaseOne() && waits_.awaitWaits(waits + 1, kGuard);
    }

    // Every send wakes the worker for a round: returns once the worker has
    // asked for a wait after `waitsBefore` and is held in it.
    std::size_t waitCount() const { return waits_.waitCount(); }
    bool awaitWorkerWaiting(std::size_t waitsBefore) {
        return waits_.awaitWaits(waitsBefore + 1, kGuard) && waits_.awaitHeld(1, kGuard);
    }

    // Sends a text to Bob; the time from the call to its acknowledgement, or
    // a negative duration when none came.
    Clock::duration sendToBob(const std::string& text) {
        const auto bob = findContactsBySetting(kModule, "UID", bob_);
        if (bob.empty())
            return Clock::duration(-1);
        const Clock::time_point start = Clock::now();
        const int sequence =
            runtime::hostCall([&] { return account_->SendText(bob.front(), 0, text.c_str()); });
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kGuard, [&] {
                return std::find(acked_.begin(), acked_.end(), sequence) != acked_.end();
            }))
            return Clock::duration(-1);
        return ackedAt_ - start;
    }

    // Events added to the history so far (received and sent).
    std::size_t storedEvents() const { return storedEvents_; }

    // CPU of the messenger's threads so far (plug-in, runtime, libcurl).
    double messengerCpuNanos() const { return CpuNanosExcept(notMessenger_); }
    double messengerLiveThreadsCpuNanos() const { return LiveCpuNanosExcept(notMessenger_); }

    // Bob sends Ann a text with a plain libcurl client (signed by the
    // simulator tests' own client) over its warm connection, as the plug-in
    // sends: a GET with the same parameters. True when the service accepted it.
    // Each message its own uuid: the service takes a repeated one as the
    // same message sent again.
    bool bareSendToAnn(const std::string& text) {
        const auto reply = bare_->call(bareSession_, kSendPath,
                                       {{"cnv_id", quorvel_sim::base64Encode("PRIVATE:" + ann_)},
                                        {"text", text},
                                        {"uuid", NextUuid()}},
                                       true);
        return reply.answered() && reply.status == 200;
    }

    quorvel_sim::Server& sim() { return *sim_; }

  private:
    std::string NextUuid() {
        char uuid[33];
        std::snprintf(uuid, sizeof uuid, "%032llx", ++bareMessages_);
        return uuid;
    }

    unsigned long long bareMessages_ = 0;
    runtime::testing::WaitControl waits_;
    runtime::testing::TempProfileFolder folder_;
    std::unique_ptr<quorvel_sim::Server> sim_;
    std::unique_ptr<sim_test::SimClient> bare_;
    sim_test::Session bareSession_;
    std::set<long> notMessenger_;
    std::unique_ptr<runtime::Runtime> runtime_;
    runtime::Subscription acks_;
    runtime::EventSubscription added_;
    std::atomic<std::size_t> storedEvents_{0};
    PROTO_INTERFACE* account_ = nullptr;
    std::string ann_;
    std::string bob_;
    bool online_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<intptr_t> acked_;  // guarded by mutex_
    Clock::time_point ackedAt_;    // of the last one; guarded by mutex_
};

// One online account whose friend writes nothing. Per round: the CPU of the
// messenger's threads (the service's threads and the driving one left out),
// and the TLS handshakes the service completed, per 100 rounds.
void BM_QuietRoundOverTls(benchmark::State& state) {
    Setup setup;
    if (!setup.goOnline()) {
        state.SkipWithError("not online");
        return;
    }
    for (int i = 0; i < 3; ++i) {  // past whatever the first rounds do once
        if (!setup.runRound()) {
            state.SkipWithError("no round");
            return;
        }
    }
    const auto handshakesBefore = setup.sim().tlsHandshakes();
    const double cpuBefore = setup.messengerCpuNanos();
    const double liveBefore = setup.messengerLiveThreadsCpuNanos();
    std::size_t rounds = 0;
    for (auto _ : state) {
        if (!setup.runRound()) {
            state.SkipWithError("no round");
            return;
        }
        ++rounds;
    }
    const double cpu = setup.messengerCpuNanos() - cpuBefore;
    const double live = setup.messengerLiveThreadsCpuNanos() - liveBefore;
    const auto handshakes = setup.sim().tlsHandshakes();
    const auto full = static_cast<double>(handshakes.full - handshakesBefore.full);
    const auto resumed = static_cast<double>(handshakes.resumed - handshakesBefore.resumed);
    const double perHundred = 100.0 / static_cast<double>(rounds);
    state.counters["cpu_ms_per_round"] = cpu / 1e6 / static_cast<double>(rounds);
    state.counters["live_threads_cpu_ms_per_round"] = live / 1e6 / static_cast<double>(rounds);
    state.counters["full_handshakes_per_100"] = full * perHundred;
    state.counters["resumed_handshakes_per_100"] = resumed * perHundred;
}
BENCHMARK(BM_QuietRoundOverTls)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Bob writes 30 texts with the plain client; then poll rounds run until the
// messenger has stored them all. The CPU of the messenger's threads (those
// that ended included) per message delivered: the whole path, from the
// service's replies over libcurl and TLS to SQLite on disk (WAL,
// synchronous=NORMAL), the app's printing left out.
void BM_DeliveryOverTls(benchmark::State& state) {
    constexpr std::size_t kMessages = 30;
    constexpr int kMostRounds = 20;
    Setup setup;
    if (!setup.goOnline()) {
        state.SkipWithError("not online");
        return;
    }
    double cpu = 0;
    std::size_t delivered = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < kMessages; ++i) {
            if (!setup.bareSendToAnn("message " + std::to_string(delivered + i))) {
                state.SkipWithError("Bob could not write");
                return;
            }
        }
        const std::size_t before = setup.storedEvents();
        const double cpuBefore = setup.messengerCpuNanos();
        state.ResumeTiming();
        for (int round = 0; setup.storedEvents() < before + kMessages; ++round) {
            if (round == kMostRounds || !setup.runRound()) {
                state.SkipWithError("the messages did not arrive");
                return;
            }
            ++rounds;
        }
        state.PauseTiming();
        cpu += setup.messengerCpuNanos() - cpuBefore;
        delivered += setup.storedEvents() - before;
        state.ResumeTiming();
    }
    state.counters["cpu_us_per_msg"] = cpu / 1e3 / static_cast<double>(delivered);
    state.counters["rounds_per_30"] = static_cast<double>(rounds) * static_cast<double>(kMessages) /
                                      static_cast<double>(delivered);
}
BENCHMARK(BM_DeliveryOverTls)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 times: the first text sent after a login (SendText to the acknowledgement),
// against the same request from a plain libcurl client on a warm connection
// to the same service, measured side by side in every iteration.
void BM_FirstSendAfterLogin(benchmark::State& state) {
    Setup setup;
    std::vector<double> ratios;
    std::vector<double> sendMicros;
    std::vector<double> bareMicros;
    std::vector<double> secondMicros;
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    quorvel_sim::TlsHandshakes during{};
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup.goOffline() || !setup.goOnline()) {
            state.SkipWithError("no login");
            return;
        }
        const auto before = setup.sim().tlsHandshakes();
        const std::size_t waits = setup.waitCount();
        state.ResumeTiming();
        const auto send = setup.sendToBob("hello Bob, " + std::to_string(ratios.size()));
        state.PauseTiming();
        const auto after = setup.sim().tlsHandshakes();
        during.full += after.full - before.full;
        during.resumed += after.resumed - before.resumed;
        const auto sent = setup.sim().requests().withPath(kSendPath);
        if (send.count() < 0 || sent.empty() || !setup.awaitWorkerWaiting(waits)) {
            state.SkipWithError("the send was not acknowledged");
            return;
        }
        const std::string text = "hello Ann, " + std::to_string(ratios.size());
        const Clock::time_point start = Clock::now();
        if (!setup.bareSendToAnn(text)) {
            state.SkipWithError("the bare request failed");
            return;
        }
        const auto bare = Clock::now() - start;
        // A second send, to tell a cost of the first from one of every send.
        const std::size_t secondWaits = setup.waitCount();
        const auto second = setup.sendToBob("again, " + std::to_string(ratios.size()));
        if (second.count() < 0 || !setup.awaitWorkerWaiting(secondWaits)) {
            state.SkipWithError("the second send was not acknowledged");
            return;
        }
        secondMicros.push_back(micros(second));

        state.ResumeTiming();
        sendMicros.push_back(micros(send));
        bareMicros.push_back(micros(bare));
        ratios.push_back(micros(send) / micros(bare));
    }
    const auto n = static_cast<double>(ratios.size());
    state.counters["send_to_ack_us"] = Median(sendMicros);
    state.counters["bare_request_us"] = Median(bareMicros);
    state.counters["ratio"] = Median(ratios);
    state.counters["second_send_to_ack_us"] = Median(secondMicros);
    state.counters["full_handshakes_per_send"] = static_cast<double>(during.full) / n;
    state.counters["resumed_handshakes_per_send"] = static_cast<double>(during.resumed) / n;
}
BENCHMARK(BM_FirstSendAfterLogin)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
