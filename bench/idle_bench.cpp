// The real veltrana, idle: CPU and wake-ups per second while nothing
// happens, first with no account online, then with the demo account online
// against quorvel-sim (a child process) between two poll rounds. Idle should
// cost nothing: no thread may wake up on a timer of its own. CPU is the
// process's own total (its CPU-time clock), so a thread that starts and ends
// between the two readings counts too; wake-ups are those of the threads
// alive at the end (/proc/<pid>/task/*/schedstat), and the threads that ended
// meanwhile are counted beside them. Figures only; nothing fails.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/program/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/support/demo_account.h"
#include "tests/support/driven_process.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;

// CPU time of a whole process, ended threads included; times scheduled of
// its live threads, and which threads those are.
struct ProcessRun {
    double cpuNanos = 0;
    double slices = 0;
    std::set<std::string> threads;
};

double ProcessCpuNanos(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) * 1e9 + static_cast<double>(used.tv_nsec);
}

ProcessRun ReadProcessRun(pid_t pid) {
    ProcessRun run;
    run.cpuNanos = ProcessCpuNanos(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            // schedstat: CPU time (ns), time waiting to run (ns), times scheduled.
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double cpu = 0, waited = 0, slices = 0;
            if (stat >> cpu >> waited >> slices) {
                run.slices += slices;
                run.threads.insert(entry->d_name);
            }
        }
        closedir(dir);
    }
    return run;
}

struct IdleFigures {
    double cpuMicrosPerSecond = 0;
    double wakeupsPerSecond = 0;
    double threadsEnded = 0;  // alive at the first reading, gone at the second
};

// Over `seconds` seconds of doing nothing.
IdleFigures IdleCost(pid_t pid, int seconds) {
    const ProcessRun before = ReadProcessRun(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ProcessRun after = ReadProcessRun(pid);
    IdleFigures figures;
    figures.cpuMicrosPerSecond = (after.cpuNanos - before.cpuNanos) / 1e3 / seconds;
    figures.wakeupsPerSecond = (after.slices - before.slices) / seconds;
    for (const std::string& thread : before.threads)
        figures.threadsEnded += after.threads.contains(thread) ? 0 : 1;
    return figures;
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
    IdleFigures offline, online;
    for (auto _ : state) {
        offline = IdleCost(app.pid(), kSeconds);

        // Polling once a minute: the window below lies between two rounds.
        goOnlineAsDana(app, service.ready(), "60");
        if (!app.waitFor("Elliot Reyes: Hi Dana!")) {
            state.SkipWithError("the first round brought nothing");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        online = IdleCost(app.pid(), kSeconds);
    }
    state.counters["offline_cpu_us_per_s"] = offline.cpuMicrosPerSecond;
    state.counters["offline_wakeups_per_s"] = offline.wakeupsPerSecond;
    state.counters["offline_threads_ended"] = offline.threadsEnded;
    state.counters["online_cpu_us_per_s"] = online.cpuMicrosPerSecond;
    state.counters["online_wakeups_per_s"] = online.wakeupsPerSecond;
    state.counters["online_threads_ended"] = online.threadsEnded;
}
BENCHMARK(BM_IdleMessenger)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
