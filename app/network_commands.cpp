// The host's network settings of the profile: the CA bundle and the address
// mapping that point the service's host names at another server.
#include <filesystem>

#include "app/command_line.h"
#include "app/messenger.h"
#include "host/settings.h"
#include "runtime/net/network_settings.h"

namespace app {
namespace {

using runtime::net::kCaBundleKey;
using runtime::net::kConnectToKey;
using runtime::net::kNetworkModule;

// Printed both for a missing value and for an unknown subcommand.
constexpr const char* kUsage =
    "usage: network | network ca-bundle <pem file>|- | network connect-to <entries>|-";

// A key that was never written and one that holds an empty string both show "(not set)".
std::string shownValue(std::string_view key) {
    std::string value = readSetting(0, kNetworkModule, key, "");
    return value.empty() ? "(not set)" : value;
}

}  // namespace

// A bare "network" shows both settings. Otherwise it needs a subcommand and a value, and "-"
// deletes the setting.
void Messenger::network(const std::string& line, const Words& words) {
    if (words.size() == 1) {
        console_.print("ca-bundle: " + shownValue(kCaBundleKey));
        console_.print("connect-to: " + shownValue(kConnectToKey));
        return;
    }
    if (words.size() < 3) {
        console_.error(kUsage);
        return;
    }
    const std::string& what = words[1];
    const std::string value = words[2];
    if (what == "ca-bundle") {
        if (value == "-") {
            deleteSetting(0, kNetworkModule, kCaBundleKey);
            console_.print("ca-bundle: the system's trust store");
            return;
        }
        std::error_code error;
        // A relative path is made absolute against the current folder. The stored setting then
        // names the same file from any folder. Any error, or a path that is not a regular file,
        // counts as no such file.
        std::filesystem::path file = std::filesystem::absolute(value, error);
        if (error || !std::filesystem::is_regular_file(file, error)) {
            console_.error("no such file: " + value);
            return;
        }
        writeSetting(0, kNetworkModule, kCaBundleKey, std::string_view(file.string()));
        console_.print("ca-bundle: " + file.string());
    } else if (what == "connect-to") {
        if (value == "-") {
            deleteSetting(0, kNetworkModule, kConnectToKey);
            console_.print("connect-to: (not set)");
            return;
        }
        // The line's text after its first two words, or the third word when that gives nothing.
        std::string entries = restAfterWords(line, 2).value_or(value);
        runtime::net::ConnectToList parsed = runtime::net::parseConnectTo(entries);
        // All of it is refused when any entry is rejected or nothing parses. The message shows the
        // first rejected entry, or the whole text when nothing was rejected.
        if (!parsed.rejected.empty() || parsed.entries.empty()) {
            std::string bad = parsed.rejected.empty() ? entries : parsed.rejected.front();
            console_.error("not a HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT entry: " + bad);
            return;
        }
        // The text is stored as typed, not as the parsed list.
        writeSetting(0, kNetworkModule, kConnectToKey, std::string_view(entries));
        console_.print("connect-to: " + entries);
    } else {
        console_.error(kUsage);
    }
}

}  // namespace app
