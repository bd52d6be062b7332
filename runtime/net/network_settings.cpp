/*
 * Reads the CA bundle and ConnectTo settings and splits the ConnectTo text at ";" and line ends
 * into checked entries. An entry is kept only if it splits into exactly four fields (host, port,
 * host, port) at colons outside brackets. A host field holds letters, digits, "-", "." and "_", or
 * is a bracketed hex-and-colon address. A port field is empty or 1 to 65535.
 * currentNetworkSettings parses again only when the stored text differs from the last seen, under
 * a function-static mutex, so rejected entries are logged once per change.
 */
#include "runtime/net/network_settings.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "host/settings.h"
#include "runtime/log/log.h"

namespace runtime::net {
namespace {

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool isHostField(std::string_view field) {
    // A bracketed field must hold at least one character inside, and only hex digits, ":" and ".".
    if (field.size() >= 2 && field.front() == '[' && field.back() == ']') {
        const auto inner = field.substr(1, field.size() - 2);
        return !inner.empty() &&
               inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    // An empty host field never enters the loop and passes.
    for (char c : field) {
        if (!isHostChar(c))
            return false;
    }
    return true;
}

bool isPortField(std::string_view field) {
    if (field.empty())
        return true;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), port);
    // The whole field must be digits: "443x" stops early, "0" and "70000" fall outside the range,
    // and a number too large for unsigned gives an error.
    return error == std::errc() && end == field.data() + field.size() && port >= 1 && port <= 65535;
}

// Splits at ":" outside brackets; nothing when brackets do not pair up.
std::vector<std::string_view> splitFields(std::string_view entry) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    bool inBrackets = false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '[') {
            // Nested "[" or a stray "]" makes the entry malformed; the empty result then fails the
            // four-field check.
            if (inBrackets)
                return {};
            inBrackets = true;
        } else if (entry[i] == ']') {
            if (!inBrackets)
                return {};
            inBrackets = false;
        } else if (entry[i] == ':' && !inBrackets) {
            // Example: "[::1]:443:a:1" gives "[::1]", "443", "a" and "1", because the colons
            // inside brackets do not split.
            fields.push_back(entry.substr(start, i - start));
            start = i + 1;
        }
    }
    if (inBrackets)
        return {};
    // The text after the last colon is always a field, so "a:1:b:" gives four fields with an empty
    // last port.
    fields.push_back(entry.substr(start));
    return fields;
}

bool isWellFormed(std::string_view entry) {
    const auto fields = splitFields(entry);
    return fields.size() == 4 && isHostField(fields[0]) && isPortField(fields[1]) &&
           isHostField(fields[2]) && isPortField(fields[3]);
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

ConnectToList parseConnectTo(std::string_view text) {
    ConnectToList list;
    std::size_t start = 0;
    // The "<=" gives text that ends without a separator its final entry. Example: "a:1:b:2;" reads
    // "a:1:b:2" up to 7, then an empty entry at 8, and start 9 ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(";\r\n", start), text.size());
        const auto entry = trim(text.substr(start, end - start));
        if (!entry.empty()) {
            (isWellFormed(entry) ? list.entries : list.rejected).emplace_back(entry);
        }
        start = end + 1;
    }
    return list;
}

NetworkSettings currentNetworkSettings() {
    NetworkSettings settings;
    settings.caBundle = readSetting(0, kNetworkModule, kCaBundleKey, "");
    const std::string connectTo = readSetting(0, kNetworkModule, kConnectToKey, "");

    // Parsing is cheap; the cache only keeps a bad entry from being logged
    // with every request.
    static std::mutex mutex;
    static std::string lastText;
    static ConnectToList lastList;
    std::lock_guard lock(mutex);
    // On the first call lastText is empty, and an empty stored text parses to an empty list, so
    // the default lastList already matches it.
    if (connectTo != lastText) {
        lastText = connectTo;
        lastList = parseConnectTo(connectTo);
        for (const auto& entry : lastList.rejected) {
            runtime::log::write("net", "ignoring malformed ConnectTo entry \"" + entry + "\"");
        }
    }
    // Copied under the lock, since another thread may replace lastList on the next change.
    settings.connectTo = lastList.entries;
    return settings;
}

}  // namespace runtime::net
