// Which addresses the service may send the account to: the API server named
// at login, upload addresses and photo addresses. Only https ones are used.
#pragma once

#include <string_view>

// True for an "https://" address (the scheme in any letter case) with
// something after the scheme.
bool IsHttpsAddress(std::string_view address);
