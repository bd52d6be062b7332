// A program driven through its standard input, its standard output (and
// error) collected line by line by a reader thread. Destroying the object
// closes the input, then ends the program if it has not ended by itself.
//
// In terminal mode the program runs on a pseudo-terminal of its own (its
// controlling terminal, UTF-8, TERM=xterm, NO_COLOR) as at a person's terminal: keys
// go in as typed, Ctrl-C is the terminal's interrupt, and the lines read
// back hold what the program drew, escape sequences included.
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
    struct Terminal {
        unsigned short columns = 140;
        unsigned short rows = 40;
    };
    DrivenProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    DrivenProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                  Terminal terminal);
    ~DrivenProcess();
    DrivenProcess(const DrivenProcess&) = delete;
    DrivenProcess& operator=(const DrivenProcess&) = delete;

    // A line and its end (Enter on a terminal).
    void send(std::string_view line);
    // Bytes as they are, e.g. keys on a terminal: "\t", "\x03" (Ctrl-C).
    void type(std::string_view keys);
    // Ends the input: closes the pipe, or types Ctrl-D on a terminal.
    void closeInput();
    // Waits until the line being drawn after line `from` (not yet ended)
    // ends with text: a prompt waiting for input, or typed text echoed.
    bool waitForLineEnding(std::string_view text, std::size_t from = 0,
                           std::chrono::milliseconds guard = std::chrono::seconds(60));

    // Waits for a line holding text that came after the first `from` lines;
    // gives its index. The bound only guards against a hang.
    std::optional<std::size_t> waitFor(std::string_view text, std::size_t from = 0,
                                       std::chrono::milliseconds guard = std::chrono::seconds(60));
    // Waits until the program's output has ended (it closed it, or ended):
    // after that, lines() holds all of it. The bound only guards against a hang.
    bool waitForOutputEnd(std::chrono::milliseconds guard = std::chrono::seconds(60));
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
    void write(std::string_view bytes);

    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
    std::optional<int> exitCode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;  // the line not ended yet
    bool outputEnded_ = false;
    bool terminal_ = false;
    std::thread reader_;
};
