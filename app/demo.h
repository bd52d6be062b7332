// veltrana demo: a local simulated service with demo data, and a fresh
// profile whose network settings point at it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/child_process.h"

namespace app {

// What quorvel-sim prints once it listens.
struct SimReady {
    int port = 0;
    std::string caFile;
    std::string controlToken;  // for tests that drive the service's control endpoints
};
// Parses "quorvel-sim ready port=N ca_file=PATH control_token=T".
std::optional<SimReady> parseSimReady(const std::string& line);

// The "ConnectTo" entries that send each of the service's host names (on
// port 443) to the simulator on 127.0.0.1.
std::string simConnectTo(int port);

// A running simulator; stopped when destroyed. Throws std::runtime_error
// when it cannot be started or does not get ready.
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

inline constexpr const char* kDemoLogin = "demo@quorvel.example";
inline constexpr const char* kDemoPassword = "demo-password";
inline constexpr const char* kDemoAccount = "Demo";

}  // namespace app
