// Memory of idle online accounts: the runtime with a profile on disk loads
// the real libquorvel.so, and accounts log in through libcurl and TLS to
// quorvel-sim in this process, then wait between poll rounds (the waits are
// held, so no round runs while memory is read). The resident set is read
// before any account is online, with one online, and with all of them, so the
// cost of the first account and of each further one are measured side by
// side in one process. Figures only; nothing here fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/proto.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/frame/runtime.h"
#include "runtime/net/network_settings.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/server.h"
#include "tests/support/plugin_path.h"
#include "tests/support/sim_network.h"

namespace {

constexpr int kAccounts = 50;
constexpr std::chrono::seconds kGuard{60};  // deadlock guard only

// Resident memory of this process, in bytes.
double ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void BM_IdleAccountMemory(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    auto sim = quorvel_sim::Server::start();
    const std::string pal = sim->state().addUser({"", {"pal"}, "pw", "Pal", "Friend", "web"});
    for (int i = 0; i < kAccounts; ++i) {
        const std::string uid = sim->state().addUser(
            {"", {"user" + std::to_string(i)}, "pw", "User", std::to_string(i), "web"});
        sim->state().addFriendship(uid, pal);
    }
    runtime::testing::TempProfileFolder folder;
    runtime::testing::WaitControl waits;
    double firstBytes = 0;
    double furtherBytes = 0;
    for (auto _ : state) {
        auto host = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{folder.path()});
        auto& plugin = host->loadPlugin(kQuorvelLibraryPath);
        useSimulatedService(*sim);
        std::vector<PROTO_INTERFACE*> accounts;
        for (int i = 0; i < kAccounts; ++i) {
            const std::string login = "user" + std::to_string(i);
            const std::string module = "Quorvel" + std::to_string(i + 1);
            accounts.push_back(&plugin.createAccount(module, L"account"));
            writeSetting(0, module, "Login", std::string_view(login));
            writeSetting(0, module, "Password", std::string_view("pw"));
        }
        // One account online, then the rest; each waits after its first round.
        auto bringOnline = [&](std::size_t from, std::size_t to) {
            const std::size_t before = waits.heldCount();
            for (std::size_t i = from; i < to; ++i)
                runtime::hostCall([&] { return accounts[i]->ChangeStatus(kStatusOnline); });
            if (!waits.awaitHeld(before + (to - from), kGuard))
                state.SkipWithError("accounts did not come online");
        };
        const double offline = ResidentBytes();
        bringOnline(0, 1);
        const double one = ResidentBytes();
        bringOnline(1, accounts.size());
        const double all = ResidentBytes();
        firstBytes = one - offline;
        furtherBytes = (all - one) / (kAccounts - 1);
        host.reset();  // stops and joins every account
    }
    state.counters["first_account_mib"] = firstBytes / (1 << 20);
    state.counters["each_further_account_mib"] = furtherBytes / (1 << 20);
    state.counters["further_to_first_ratio"] = firstBytes > 0 ? furtherBytes / firstBytes : 0;
}
// One iteration: a second would reuse the profile and the accounts of the first.
BENCHMARK(BM_IdleAccountMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
