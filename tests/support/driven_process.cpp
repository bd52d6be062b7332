/*
 * Starts a child program either on two pipes or on a pseudo-terminal. A reader thread splits the
 * child's output into lines under mutex_ and wakes waiters through changed_. The wait functions
 * block on that condition variable until their text shows up or outputEnded_ is set, each bounded
 * by a guard time. waitForExit reaps the child by polling, and killNow reaps it after SIGKILL. The
 * destructor closes the input, waits up to 20 seconds, kills the child if needed, and only then
 * joins the reader and closes the output descriptor.
 */
#include "tests/support/driven_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// The environment of a program at a UTF-8 terminal: this one's, with the
// locale and the terminal type set, and no colours (names read plainly).
std::vector<std::string> terminalEnvironment() {
    std::vector<std::string> variables;
    // Drops this process's locale and terminal variables, so each of those names appears once,
    // with the value appended below.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("LANG=") && !entry.starts_with("LC_") && !entry.starts_with("TERM="))
            variables.emplace_back(entry);
    }
    variables.push_back("LANG=C.UTF-8");
    variables.push_back("TERM=xterm");
    variables.push_back("NO_COLOR=1");
    return variables;
}

// The pointers point into texts, which must outlive them and must not be resized. The closing null
// ends the list, as execve expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

DrivenProcess::DrivenProcess(const std::filesystem::path& program,
                             const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of the child except for the dup2 copies made at spawn. So
    // the child does not hold the write end of its own input, and it sees end of input once in[1]
    // is closed.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    // stderr shares the stdout pipe, so both streams interleave in lines_.
    posix_spawn_file_actions_adddup2(&files, out[1], STDERR_FILENO);
    std::string path = program.string();
    // argv needs mutable char*, so the arguments are copied into strings owned here until
    // posix_spawn returns.
    std::vector<std::string> copies(args);
    std::vector<char*> argv{path.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, path.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // The parent closes the child's ends at once. While the parent still held out[1], the reader
    // would never see end of file on out[0].
    close(in[0]);
    close(out[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    // On a failed spawn both kept ends are closed before throwing; no reader thread has been
    // started yet.
    if (rc != 0) {
        close(inFd_);
        close(outFd_);
        throw std::runtime_error("cannot start " + path);
    }
    reader_ = std::thread([this] { readOutput(); });
}

DrivenProcess::DrivenProcess(const std::filesystem::path& program,
                             const std::vector<std::string>& args, Terminal terminal)
    : terminal_(true) {
    // Everything the child needs is made before the fork: after it, in a
    // program with threads, the child may only make system calls.
    std::vector<std::string> argvTexts{program.string()};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<char*> argv = pointersTo(argvTexts);
    std::vector<std::string> envTexts = terminalEnvironment();
    std::vector<char*> envp = pointersTo(envTexts);
    winsize size{};
    size.ws_col = terminal.columns;
    size.ws_row = terminal.rows;
    int master = -1;
    // forkpty makes the pseudo-terminal the child's controlling terminal and its standard input,
    // output and error, with the window size taken from terminal.
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        execve(argv[0], argv.data(), envp.data());
        // 127 marks a program that could not be run. _exit skips the atexit handlers and stream
        // flushes copied from the parent.
        _exit(127);
    }
    // Close-on-exec on the master keeps later children of this process from holding the terminal
    // open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // On a terminal one descriptor serves both ways. closeInput does not close it; the destructor
    // closes it once, after the reader ends.
    inFd_ = master;
    outFd_ = master;
    reader_ = std::thread([this] { readOutput(); });
}

DrivenProcess::~DrivenProcess() {
    closeInput();
    // The program first gets up to 20 seconds to leave by itself after its input ends, and is
    // killed only then. The reader is joined after the child is gone, since until then its read
    // can block.
    if (!waitForExit(std::chrono::seconds(20))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    reader_.join();
    close(outFd_);
}

void DrivenProcess::killNow() {
    // A program that was already reaped is not signalled again, because its pid may have been
    // reused.
    if (exitCode_)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Recorded the way waitForExit reports a signal death: 128 plus the signal number.
    exitCode_ = 128 + SIGKILL;
}

void DrivenProcess::send(std::string_view line) {
    std::string text(line);
    // On a terminal, Enter sends a carriage return, which the terminal turns into a newline for
    // the program. A pipe takes the newline as it is.
    text += terminal_ ? '\r' : '\n';
    write(text);
}

void DrivenProcess::type(std::string_view keys) {
    write(keys);
}

void DrivenProcess::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // Stops once the input is closed (inFd_ is -1) or a write fails. After a short write, the next
    // write starts at the first unsent byte.
    while (left > 0 && inFd_ >= 0) {
        ssize_t n = ::write(inFd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void DrivenProcess::closeInput() {
    if (terminal_) {
        // The terminal stays open for the output; its end-of-input key.
        if (!exitCode_)
            type("\x04");
        return;
    }
    if (inFd_ >= 0)
        close(inFd_);
    inFd_ = -1;
}

void DrivenProcess::readOutput() {
    char chunk[1024];
    for (;;) {
        ssize_t n = read(outFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // a terminal whose program is gone reads as an error
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                // A terminal ends its lines with "\r\n".
                if (terminal_ && !partial_.empty() && partial_.back() == '\r')
                    partial_.pop_back();
                lines_.push_back(std::move(partial_));
                partial_.clear();
            } else {
                partial_ += chunk[i];
            }
        }
        changed_.notify_all();
    }
    // Once output ends, an unfinished last line is kept as a line of its own, and outputEnded_
    // releases every waiter.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!partial_.empty())
        lines_.push_back(std::move(partial_));
    partial_.clear();
    outputEnded_ = true;
    changed_.notify_all();
}

std::optional<std::size_t> DrivenProcess::waitFor(std::string_view text, std::size_t from,
                                                  std::chrono::milliseconds guard) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::size_t> found;
    // The predicate is checked again on each wake-up and rescans from `from` each time. found
    // stays empty when the guard runs out, or when output ends without the text.
    changed_.wait_for(lock, guard, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = i;
                return true;
            }
        }
        return outputEnded_;
    });
    return found;
}

bool DrivenProcess::waitForLineEnding(std::string_view text, std::size_t from,
                                      std::chrono::milliseconds guard) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool found = false;
    changed_.wait_for(lock, guard, [&] {
        // Only the unfinished line is checked, and only once at least `from` lines have ended.
        // Example: with from 3 and two ended lines, a prompt in partial_ does not count yet.
        found = lines_.size() >= from && partial_.ends_with(text);
        return found || outputEnded_;
    });
    return found;
}

bool DrivenProcess::waitForOutputEnd(std::chrono::milliseconds guard) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return outputEnded_; });
}

std::vector<std::string> DrivenProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can read it while the reader thread keeps appending.
    return lines_;
}

std::size_t DrivenProcess::lineCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::optional<int> DrivenProcess::waitForExit(std::chrono::milliseconds guard) {
    if (exitCode_)
        return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + guard;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A signal death is reported as 128 plus the signal number, e.g. 137 for SIGKILL.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Polling the child's end: there is no descriptor to wait on.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
