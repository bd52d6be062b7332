// Progress of a profile being brought up to this build's schema while it
// opens (building the search index of a large history takes a while), so
// that a face can show it.
//
// Thread safety: the callback runs on the thread that opens the profile,
// with the profile's locks held: it must not call any store function.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace runtime {

struct UpgradeProgress {
    std::string_view step;  // what is being done, in words ("indexing messages for search")
    uint64_t done = 0;      // of total; done == total at the end of the step
    uint64_t total = 0;
};
using UpgradeProgressCallback = std::function<void(const UpgradeProgress&)>;

// Told the progress of every later profile open that upgrades the schema
// (nullptr: nobody). Called now and then, not for every row.
void setProfileUpgradeProgress(UpgradeProgressCallback callback);

}  // namespace runtime

namespace runtime::store {
using runtime::UpgradeProgress;
using runtime::UpgradeProgressCallback;
// The callback set above (an empty one when none is).
UpgradeProgressCallback profileUpgradeProgress();
}  // namespace runtime::store
