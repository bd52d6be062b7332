// The host's network settings of the profile: the CA bundle and the address
// mapping that point the service's host names at another server.
#include <filesystem>

#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/core/demo_account.h"
#include "host/settings.h"
#include "runtime/net/network_settings.h"

namespace app {
namespace {

using runtime::net::kCaBundleKey;
using runtime::net::kConnectToKey;
using runtime::net::kNetworkModule;

std::string shownValue(std::string_view key) {
    std::string value = readSetting(0, kNetworkModule, key, "");
    return value.empty() ? "(not set)" : value;
}

}  // namespace

std::string Messenger::connectToExample() {
    return "network connect-to " + simConnectTo(40123);
}

std::string Messenger::serviceHostNames() {
    // Read from the demo's own mapping, so that the list is the one that works.
    std::string names;
    for (const std::string& entry : runtime::net::parseConnectTo(simConnectTo(443)).entries)
        names += (names.empty() ? "" : ", ") + entry.substr(0, entry.find(':'));
    return names;
}

void Messenger::showNetwork() {
    console_.print("ca-bundle: " + shownValue(kCaBundleKey));
    console_.print("connect-to: " + shownValue(kConnectToKey));
}

void Messenger::setCaBundle(const std::string& value) {
    if (value == "-") {
        deleteSetting(0, kNetworkModule, kCaBundleKey);
        console_.print("ca-bundle: the system's trust store");
        return;
    }
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(value, error);
    if (error || !std::filesystem::is_regular_file(file, error)) {
        console_.error("no such file: " + value + "; name a PEM file of CA certificates, or - " +
                       "for the system's");
        return;
    }
    writeSetting(0, kNetworkModule, kCaBundleKey, std::string_view(file.string()));
    console_.print("ca-bundle: " + file.string());
}

void Messenger::setConnectTo(const std::string& line) {
    const std::string entries = restAfterWords(line, 2).value_or("");
    if (entries == "-") {
        deleteSetting(0, kNetworkModule, kConnectToKey);
        console_.print("connect-to: (not set)");
        return;
    }
    runtime::net::ConnectToList parsed = runtime::net::parseConnectTo(entries);
    if (!parsed.rejected.empty() || parsed.entries.empty()) {
        std::string bad = parsed.rejected.empty() ? entries : parsed.rejected.front();
        console_.error("not a HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT entry: " + bad +
                       "; for example api.quorvel.example:443:127.0.0.1:40123");
        return;
    }
    writeSetting(0, kNetworkModule, kConnectToKey, std::string_view(entries));
    console_.print("connect-to: " + entries);
}

}  // namespace app
