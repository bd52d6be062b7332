// Which photo addresses the account fetches.
#pragma once

#include <string_view>

// True for an "https://" address (the scheme in any letter case) with
// something after the scheme.
bool IsHttpsAddress(std::string_view address);
