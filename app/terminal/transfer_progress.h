// How the progress of a transfer is put into text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/transfer_amounts.h"

namespace app {

// One terminal line: "photo #12 [########------------]  40%  1.2 MiB", or
// without a known size "photo #12  1.2 MiB".
std::string progressBar(std::string_view label, uint64_t bytes, int64_t expected);

}  // namespace app
