// The host's network settings as a person chooses them, whichever face asks:
// the CA bundle (a PEM file, or the system's trust store) and the connect-to
// entries that point the service's host names at another server. Each choice
// is checked before it is stored; a refused one stores nothing.
//
// Thread safety: the settings store is thread-safe; any thread.
#pragma once

#include <string>
#include <string_view>

namespace app {

// What became of a choice: stored (and what is in effect now, in words), or
// why not.
struct NetworkChoice {
    bool stored = false;
    std::string shown;    // stored: "the system's trust store", a path, "(not set)", the entries
    std::string problem;  // refused: why, in words for the person
};

// "-" forgets the bundle (the system's trust store); anything else names a
// file, stored as an absolute path.
NetworkChoice chooseCaBundle(std::string_view file);
// "-" forgets the entries; anything else must be well-formed entries
// HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT (separated by ";" or line ends).
NetworkChoice chooseConnectTo(std::string_view entries);

// As stored; empty when not set.
std::string storedCaBundle();
std::string storedConnectTo();

}  // namespace app
