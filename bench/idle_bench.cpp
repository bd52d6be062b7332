// The real veltrana, idle: CPU and wake-ups per second of all its threads,
// read from /proc/<pid>/task/*/schedstat while nothing happens, first with
// no account online, then with the demo account online against quorvel-sim
// (a child process) between two poll rounds. Idle should cost nothing: no
// thread may wake up on a timer of its own. Figures only; nothing fails.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/e2e_app/demo_account.h"
#include "tests/e2e_app/driven_process.h"
#include "tests/e2e_app/programs.h"

namespace {

namespace fs = std::filesystem;

// CPU time and times scheduled, summed over every thread of a process.
struct ProcessRun {
    double cpuNanos = 0;
    double slices = 0;
};

ProcessRun ReadProcessRun(pid_t pid) {
    ProcessRun run;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            // schedstat: CPU time (ns), time waiting to run (ns), times scheduled.
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double cpu = 0, waited = 0, slices = 0;
            if (stat >> cpu >> waited >> slices) {
                run.cpuNanos += cpu;
                run.slices += slices;
            }
        }
        closedir(dir);
    }
    return run;
}

// Per second over `seconds` seconds of doing nothing: CPU µs and wake-ups.
std::pair<double, double> IdleCost(pid_t pid, int seconds) {
    const ProcessRun before = ReadProcessRun(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ProcessRun after = ReadProcessRun(pid);
    return {(after.cpuNanos - before.cpuNanos) / 1e3 / seconds,
            (after.slices - before.slices) / seconds};
}

void BM_IdleMessenger(benchmark::State& state) {
    runtime::testing::TempProfileFolder temp;
    const fs::path simFolder = temp.path() / "sim";
    fs::create_directories(simFolder);
    app::DemoService service(kSimProgram, simFolder,
                             std::vector<std::string>{"--reply-delay-ms", "0"});
    DrivenProcess app(kVeltranaProgram,
                      std::vector<std::string>{"--profile", (temp.path() / "profile").string()});
    // Up once it answers a command.
    app.send("help");
    if (!app.waitFor("sendphoto <contact>")) {
        state.SkipWithError("veltrana did not start");
        return;
    }
    // Settled after start-up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    constexpr int kSeconds = 5;
    double offlineCpu = 0, offlineWakeups = 0, onlineCpu = 0, onlineWakeups = 0;
    for (auto _ : state) {
        std::tie(offlineCpu, offlineWakeups) = IdleCost(app.pid(), kSeconds);

        // Polling once a minute: the window below lies between two rounds.
        goOnlineAsDana(app, service.ready(), "60");
        if (!app.waitFor("Elliot Reyes: Hi Dana!")) {
            state.SkipWithError("the first round brought nothing");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::tie(onlineCpu, onlineWakeups) = IdleCost(app.pid(), kSeconds);
    }
    state.counters["offline_cpu_us_per_s"] = offlineCpu;
    state.counters["offline_wakeups_per_s"] = offlineWakeups;
    state.counters["online_cpu_us_per_s"] = onlineCpu;
    state.counters["online_wakeups_per_s"] = onlineWakeups;
}
BENCHMARK(BM_IdleMessenger)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
