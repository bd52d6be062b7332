/*
 * Turns SIGINT, SIGTERM and SIGHUP into bytes on a non-blocking pipe. The constructor installs
 * onSignal for each and keeps the previous actions, and the destructor restores them before
 * closing the pipe. take() drains every waiting byte into one verdict.
 */
#include "app/terminal/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace app {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads this, so it is a sig_atomic_t, set before the handlers are installed and reset
// to -1 after they are removed.
volatile sig_atomic_t signalPipe = -1;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void onSignal(int number) {
    // write may change errno, which the interrupted code may be about to read, so it is saved and
    // restored.
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    // A full pipe already holds signals enough to act on.
    [[maybe_unused]] ssize_t ignored = write(signalPipe, &byte, 1);
    errno = savedErrno;
}

}  // namespace

Interrupts::Interrupts() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the pipe for interrupts");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    signalPipe = writeFd_;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on; the poll loops see the pipe.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous[i]);
}

Interrupts::~Interrupts() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
    signalPipe = -1;
    close(readFd_);
    close(writeFd_);
}

Interrupts::Signal Interrupts::take() {
    Signal strongest = Signal::None;
    char drain[64];
    for (ssize_t n; (n = read(readFd_, drain, sizeof drain)) > 0;) {
        for (ssize_t i = 0; i < n; ++i)
            strongest =
                drain[i] == SIGINT && strongest != Signal::End ? Signal::Interrupt : Signal::End;
    }
    return strongest;
}

}  // namespace app
