#include "app/interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace app {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

volatile sig_atomic_t signalPipe = -1;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void onSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a waiting interrupt.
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

bool Interrupts::pending() const {
    pollfd wait{readFd_, POLLIN, 0};
    return poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}

bool Interrupts::take() {
    bool any = false;
    char drain[64];
    for (ssize_t n; (n = read(readFd_, drain, sizeof drain)) > 0;)
        any = true;
    return any;
}

}  // namespace app
