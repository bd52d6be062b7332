// Who opens addresses for openInBrowser (host/ui.h). Only http and https
// addresses get this far (see isBrowsableAddress); everything else is refused
// and logged. The default opener starts xdg-open with the address as its one
// argument, without a shell.
//
// Thread safety: safe from any thread. The opener is called without any
// runtime lock held.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace runtime {

// True when the opener said it opened the address.
using BrowserOpener = std::function<bool(const std::string& address)>;

// Installs the opener (an empty function restores the default); returns the
// previous one.
BrowserOpener setBrowserOpener(BrowserOpener opener);

// An http:// or https:// address (scheme in any letter case) with a host
// part, and without control characters or white space.
bool isBrowsableAddress(std::string_view address);

// Starts xdg-open for the address; false when it cannot be started.
bool openWithXdgOpen(const std::string& address);

}  // namespace runtime
