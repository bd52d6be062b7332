/*
 * Checks and stores two network settings under kNetworkModule for contact 0: the CA bundle file
 * and the connect-to entries. "-" deletes a setting; any other input is checked first and written
 * only when it passes, and the returned NetworkChoice carries either the text to show or the
 * problem in words. The stored values read back as empty when unset.
 */
#include "app/core/network_choice.h"

#include <filesystem>

#include "host/settings.h"
#include "runtime/net/network_settings.h"

namespace app {

using runtime::net::kCaBundleKey;
using runtime::net::kConnectToKey;
using runtime::net::kNetworkModule;

NetworkChoice chooseCaBundle(std::string_view file) {
    if (file == "-") {
        deleteSetting(0, kNetworkModule, kCaBundleKey);
        return {true, "the system's trust store", {}};
    }
    std::error_code error;
    // The error_code overloads turn a bad path into an error instead of an exception; the path is
    // stored absolute so that a later change of working folder does not alter it.
    std::filesystem::path path = std::filesystem::absolute(std::string(file), error);
    // Refused when the name is empty, could not be made absolute, or is not a regular file
    // (missing, a folder); a failing is_regular_file check also sets error.
    if (file.empty() || error || !std::filesystem::is_regular_file(path, error)) {
        return {false,
                {},
                "no such file: " + std::string(file) +
                    "; name a PEM file of CA certificates, or - for the system's"};
    }
    writeSetting(0, kNetworkModule, kCaBundleKey, std::string_view(path.string()));
    return {true, path.string(), {}};
}

NetworkChoice chooseConnectTo(std::string_view entries) {
    if (entries == "-") {
        deleteSetting(0, kNetworkModule, kConnectToKey);
        return {true, "(not set)", {}};
    }
    runtime::net::ConnectToList parsed = runtime::net::parseConnectTo(entries);
    // Refused when any entry is rejected or none parses (an empty input, say); the message quotes
    // the first rejected entry, else the whole input.
    if (!parsed.rejected.empty() || parsed.entries.empty()) {
        std::string bad = parsed.rejected.empty() ? std::string(entries) : parsed.rejected.front();
        return {false,
                {},
                "not a HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT entry: " + bad +
                    "; for example api.quorvel.example:443:127.0.0.1:40123"};
    }
    // The input text is stored as given, not in parsed form.
    writeSetting(0, kNetworkModule, kConnectToKey, entries);
    return {true, std::string(entries), {}};
}

std::string storedCaBundle() {
    return readSetting(0, kNetworkModule, kCaBundleKey, "");
}

std::string storedConnectTo() {
    return readSetting(0, kNetworkModule, kConnectToKey, "");
}

}  // namespace app
