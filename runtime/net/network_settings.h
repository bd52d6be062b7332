// The host's network settings, kept in the settings store under module
// "Network", contact 0:
//   "CABundle"  narrow text: path of a PEM file of trusted CA certificates;
//               when set it replaces the system's trust store.
//   "ConnectTo" narrow text: libcurl CONNECT_TO entries
//               "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT", separated by ";"
//               or line ends. A request for HOST:PORT then connects to the
//               other address, still verifying the certificate against HOST.
// Tests and the demo use them to reach a local server under the service's own
// host name with TLS verification on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runtime::net {

inline constexpr std::string_view kNetworkModule = "Network";
inline constexpr std::string_view kCaBundleKey = "CABundle";
inline constexpr std::string_view kConnectToKey = "ConnectTo";

struct NetworkSettings {
    std::string caBundle;                // empty: the system's trust store
    std::vector<std::string> connectTo;  // well-formed entries only
};

// The settings as stored now. Malformed "ConnectTo" entries are left out and
// logged once each time the stored text changes. Thread-safe.
NetworkSettings currentNetworkSettings();

struct ConnectToList {
    std::vector<std::string> entries;
    std::vector<std::string> rejected;
};
// Splits and checks a "ConnectTo" text. Empty host or port fields are allowed
// as libcurl allows them; IPv6 addresses go in brackets.
ConnectToList parseConnectTo(std::string_view text);

}  // namespace runtime::net
