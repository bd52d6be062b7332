/*
 * A streambuf over a file descriptor whose refills wait in poll on both the input and the
 * interrupt pipe. The stream ends when an interrupt waits, the input ends or a read fails.
 */
#include "app/terminal/interruptible_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace app {

InterruptibleInput::InterruptibleInput(int fd, const Interrupts& interrupts)
    : fd_(fd), interrupts_(interrupts), chunk_(isatty(fd) != 0 ? 1 : sizeof buffer_) {}

InterruptibleInput::int_type InterruptibleInput::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    for (;;) {
        pollfd fds[2] = {{interrupts_.fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return traits_type::eof();
        }
        // The interrupt is checked first and its bytes stay in the pipe, so a later take() still
        // sees it.
        if (fds[0].revents & POLLIN)
            return traits_type::eof();
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // chunk_ is 1 for a terminal, so no byte past the current one is taken out of the line
        // editor's reach.
        const ssize_t n = read(fd_, buffer_, chunk_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace app
