// veltrana demo: a local simulated service with demo data, and a fresh
// profile whose network settings point at it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/demo_account.h"
#include "app/program/child_process.h"

namespace app {

// What quorvel-sim prints once it listens.
struct SimReady {
    int port = 0;
    std::string caFile;
    std::string controlToken;  // for tests that drive the service's control endpoints
};
// Parses "quorvel-sim ready port=N ca_file=PATH control_token=T".
std::optional<SimReady> parseSimReady(const std::string& line);

// A running simulator; stopped when destroyed. Its port and control token
// are written to "sim-control" in the folder, for tests that drive it.
// Throws std::runtime_error when it cannot be started or does not get ready.
class DemoService {
  public:
    // extraArgs go to quorvel-sim after "--demo" and its CA file.
    DemoService(const std::filesystem::path& simProgram, const std::filesystem::path& folder,
                const std::vector<std::string>& extraArgs = {});
    const SimReady& ready() const { return ready_; }

  private:
    std::unique_ptr<ChildProcess> process_;
    SimReady ready_;
};

// A new, empty folder "demo-<time>-<pid>" inside base.
std::filesystem::path freshDemoFolder(const std::filesystem::path& base);

// What a newcomer sees once the demo is set up: what to try first.
std::string demoWelcome();

}  // namespace app
