// A child process whose standard output we read line by line. Destroying the
// object stops the child (SIGTERM, then SIGKILL after a grace period) and
// reaps it, so no child outlives its owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

class ChildProcess {
  public:
    // Starts program with args; its standard error goes to errorLog (appended),
    // or is discarded when errorLog is empty. Throws std::runtime_error.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& errorLog);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its standard output; nothing when it ended its output
    // or the time ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Stops the child and waits for it; idempotent.
    void stop();

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
};

}  // namespace app
