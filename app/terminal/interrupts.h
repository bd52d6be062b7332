// SIGINT, SIGTERM and SIGHUP as bytes on a pipe: the handler only writes
// the signal's number, and the loops that wait for input poll the pipe beside
// their input, so that a signal wakes them and is handled outside the
// handler. SIGINT is the user's Ctrl-C; SIGTERM and SIGHUP (the terminal
// closed) ask the program to end, which it does as "quit" does, so that a
// child it started (the demo's simulator) does not outlive it.
//
// Thread safety: one object per program, made on the main thread before
// other threads start. fd() and take() from any thread.
#pragma once

namespace app {

class Interrupts {
  public:
    Interrupts();   // installs the handlers
    ~Interrupts();  // puts the previous handlers back
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    enum class Signal { None, Interrupt, End };

    // Readable while a signal waits to be taken.
    int fd() const { return readFd_; }
    // Consumes the signals that wait; End when one asked the program to end.
    Signal take();

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace app
