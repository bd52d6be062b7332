// The progress of a profile brought up to this build's schema as it opens
// (building the search index of a long history), at the terminal:
//
//   profile upgrade, indexing messages for search: 35 % (350,000 of 1,000,000)
//   profile upgrade, indexing messages for search: done (1,000,000)
//
// A step of fewer than showFrom items is over in a moment and shows nothing.
// Whether a step is large is told by its count, not by a clock, so what is
// shown does not depend on the machine's speed. At a terminal the line is
// redrawn in place; elsewhere (a pipe, a log) a line is printed at every
// tenth, so that a script's output does not fill with progress.
#pragma once

#include <cstdint>
#include <string>

#include "app/terminal/console.h"
#include "runtime/store/profile_upgrade.h"

namespace app {

class UpgradeProgressLines {
  public:
    // About half a second of indexing on a current machine.
    static constexpr uint64_t kShowFrom = 50000;

    explicit UpgradeProgressLines(Console& console, uint64_t showFrom = kShowFrom);
    void tell(const runtime::UpgradeProgress& progress);

  private:
    Console& console_;
    const uint64_t showFrom_;
    std::string step_;     // the step being shown; empty when none is
    int tenthShown_ = -1;  // the last tenth printed, without a terminal
};

// Shows the progress of every profile upgrade on the console while it
// lives: make it before the profile is opened.
class ShowUpgradeProgress {
  public:
    explicit ShowUpgradeProgress(Console& console,
                                 uint64_t showFrom = UpgradeProgressLines::kShowFrom);
    ~ShowUpgradeProgress();
    ShowUpgradeProgress(const ShowUpgradeProgress&) = delete;
    ShowUpgradeProgress& operator=(const ShowUpgradeProgress&) = delete;

  private:
    UpgradeProgressLines lines_;
};

// "1,000,000"
std::string groupThousands(uint64_t number);

}  // namespace app
