// SIGINT and SIGTERM as bytes on a pipe: the handler only writes a byte, and
// the loops that wait for input poll the pipe beside their input, so that an
// interrupt wakes them and is handled outside the handler.
//
// Thread safety: one object per program, made on the main thread before
// other threads start. fd(), pending() and take() from any thread.
#pragma once

namespace app {

class Interrupts {
  public:
    Interrupts();   // installs the handlers
    ~Interrupts();  // puts the previous handlers back
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // Readable while an interrupt waits to be taken.
    int fd() const { return readFd_; }
    bool pending() const;
    // Consumes the interrupts that wait; true when there was one.
    bool take();

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace app
