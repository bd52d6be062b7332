// Test control of every AutoResetEvent wait in the process, so that a test
// runs an account's poll rounds without sleeping.
//
// While a WaitControl exists it records every time-out asked for (also of
// waits that a pending signal ends at once) and decides how waits that would
// block end:
//   Hold        - the wait blocks until the event is set (returns true) or the
//                 test releases it (returns false, a time-out). Real time
//                 plays no part.
//   FastForward - the wait returns at once as a time-out.
// A pending signal always ends a wait at once with true, in both modes.
// fastForwardNext(n) lets the next n blocking waits time out at once and then
// holds again. Destroying the control releases every held wait as a time-out
// and gives waits back to real time. One control at a time.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace runtime::testing {

class WaitControl {
  public:
    enum class Mode { Hold, FastForward };

    explicit WaitControl(Mode mode = Mode::Hold);
    ~WaitControl();
    WaitControl(const WaitControl&) = delete;
    WaitControl& operator=(const WaitControl&) = delete;

    void setMode(Mode mode);
    void fastForwardNext(std::size_t count);

    // Every time-out asked for since the control was installed, in order.
    std::vector<uint32_t> timeouts() const;
    std::size_t waitCount() const;
    // Waits blocked right now.
    std::size_t heldCount() const;

    // Block until at least count waits have been asked for in total, or until
    // count waits are held right now. The real-time bound only guards against
    // a deadlocked test: false means it ran out.
    bool awaitWaits(std::size_t count,
                    std::chrono::milliseconds guard = std::chrono::seconds(30)) const;
    bool awaitHeld(std::size_t count = 1,
                   std::chrono::milliseconds guard = std::chrono::seconds(30)) const;

    // Ends the longest-held wait as a time-out; false when none is held.
    bool releaseOne();
    // Ends every held wait as a time-out; returns how many.
    std::size_t releaseAll();

    class Policy;

  private:
    std::shared_ptr<Policy> policy_;
};

}  // namespace runtime::testing
