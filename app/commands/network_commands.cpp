// The host's network settings of the profile: the CA bundle and the address
// mapping that point the service's host names at another server.
#include "app/commands/command_line.h"
#include "app/commands/messenger.h"
#include "app/core/demo_account.h"
#include "app/core/network_choice.h"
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
    const NetworkChoice choice = chooseCaBundle(value);
    if (!choice.stored) {
        console_.error(choice.problem);
        return;
    }
    console_.print("ca-bundle: " + choice.shown);
}

void Messenger::setConnectTo(const std::string& line) {
    const NetworkChoice choice = chooseConnectTo(restAfterWords(line, 2).value_or(""));
    if (!choice.stored) {
        console_.error(choice.problem);
        return;
    }
    console_.print("connect-to: " + choice.shown);
}

}  // namespace app
