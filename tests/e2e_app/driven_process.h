// A program driven through its standard input, its standard output (and
// error) collected line by line by a reader thread. Destroying the object
// closes the input, then ends the program if it has not ended by itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class DrivenProcess {
  public:
    DrivenProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~DrivenProcess();
    DrivenProcess(const DrivenProcess&) = delete;
    DrivenProcess& operator=(const DrivenProcess&) = delete;

    void send(std::string_view line);
    void closeInput();

    // Waits for a line holding text that came after the first `from` lines;
    // gives its index. The bound only guards against a hang.
    std::optional<std::size_t> waitFor(std::string_view text, std::size_t from = 0,
                                       std::chrono::milliseconds guard = std::chrono::seconds(60));
    std::vector<std::string> lines() const;
    std::size_t lineCount() const;
    // The exit code once the program ended by itself; nothing on time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds guard = std::chrono::seconds(60));
    // Ends the program at once with SIGKILL, as a crash or a power cut would,
    // and reaps it; its output up to that moment stays readable.
    void killNow();
    // The program's process id (for reading its figures from /proc).
    pid_t pid() const { return pid_; }

  private:
    void readOutput();

    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
    std::optional<int> exitCode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool outputEnded_ = false;
    std::thread reader_;
};
