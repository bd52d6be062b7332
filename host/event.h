// An auto-reset event: set() releases exactly one wait; a signal given while
// nobody waits stays pending and makes the next wait return at once.
// Waits go through the runtime's clock, so tests can run time-outs without
// sleeping.
#pragma once

#include <cstdint>
#include <memory>

class AutoResetEvent {
  public:
    AutoResetEvent();  // not signalled
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    // True when signalled, false on time-out.
    bool wait(uint32_t timeoutMs);

    struct State;

  private:
    std::shared_ptr<State> state_;
};
