// Standard input as a stream that an interrupt ends: reads wait in poll()
// on the input and the interrupt pipe, and a waiting interrupt reads as the
// end of the stream (left in the pipe for the reader to take).
#pragma once

#include <streambuf>

#include "app/terminal/interrupts.h"

namespace app {

class InterruptibleInput : public std::streambuf {
  public:
    InterruptibleInput(int fd, const Interrupts& interrupts);

  protected:
    int_type underflow() override;

  private:
    int fd_;
    const Interrupts& interrupts_;
    // One byte at a time from a terminal, whose later lines belong to the
    // line editor; blocks from a pipe or a file.
    std::size_t chunk_;
    char buffer_[4096];
};

}  // namespace app
