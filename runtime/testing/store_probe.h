// What a test may ask the open profile's database beyond the host API.
#pragma once

#include <cstdint>

namespace runtime::testing {

// Commits that reached the open profile's database so far (transactions and
// single writes that changed something); 0 when no profile is open.
uint64_t profileCommits();

}  // namespace runtime::testing
