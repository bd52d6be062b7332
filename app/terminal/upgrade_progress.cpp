#include "app/terminal/upgrade_progress.h"

namespace app {

std::string groupThousands(uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

UpgradeProgressLines::UpgradeProgressLines(Console& console, uint64_t showFrom)
    : console_(console), showFrom_(showFrom) {}

void UpgradeProgressLines::tell(const runtime::UpgradeProgress& progress) {
    const std::string step(progress.step);
    if (step != step_) {
        // A new step: shown only when it is large.
        if (!step_.empty())
            console_.setStatusLine("");
        step_.clear();
        tenthShown_ = -1;
        if (progress.total < showFrom_)
            return;
        step_ = step;
    }
    if (step_.empty())
        return;
    const std::string prefix = "profile upgrade, " + step_ + ": ";
    if (progress.done >= progress.total) {
        console_.setStatusLine("");
        console_.print(prefix + "done (" + groupThousands(progress.total) + ")");
        step_.clear();
        return;
    }
    const uint64_t percent = progress.done * 100 / progress.total;
    const std::string line = prefix + std::to_string(percent) + " % (" +
                             groupThousands(progress.done) + " of " +
                             groupThousands(progress.total) + ")";
    if (console_.terminalOutput()) {
        console_.setStatusLine(line);
        return;
    }
    const int tenth = static_cast<int>(percent / 10);
    if (tenth > tenthShown_) {
        tenthShown_ = tenth;
        console_.print(line);
    }
}

ShowUpgradeProgress::ShowUpgradeProgress(Console& console, uint64_t showFrom)
    : lines_(console, showFrom) {
    // Runs on the thread that opens the profile, with its locks held: it
    // only prints.
    runtime::setProfileUpgradeProgress(
        [this](const runtime::UpgradeProgress& progress) { lines_.tell(progress); });
}

ShowUpgradeProgress::~ShowUpgradeProgress() {
    runtime::setProfileUpgradeProgress(nullptr);
}

}  // namespace app
