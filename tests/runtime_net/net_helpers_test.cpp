// The parsing of the "ConnectTo" setting and the address form of the log.
#include <gtest/gtest.h>

#include "host/net.h"
#include "runtime/net/http_log.h"
#include "runtime/net/network_settings.h"

namespace {

using runtime::net::loggableAddress;
using runtime::net::parseConnectTo;

TEST(ConnectTo, KeepsWellFormedEntriesSeparatedBySemicolonsOrLines) {
    const auto list = parseConnectTo(
        " api.quorvel.example:443:127.0.0.1:8443 ;\r\nup.quorvel.example:443:localhost:9000\n\n"
        "v6.example:443:[::1]:8443;any::other.example:;");
    EXPECT_EQ(list.entries,
              (std::vector<std::string>{"api.quorvel.example:443:127.0.0.1:8443",
                                        "up.quorvel.example:443:localhost:9000",
                                        "v6.example:443:[::1]:8443", "any::other.example:"}));
    EXPECT_TRUE(list.rejected.empty());
}

TEST(ConnectTo, RejectsMalformedEntries) {
    const char* cases[] = {
        "api.example:443:127.0.0.1",         // three fields
        "api.example:443:127.0.0.1:80:90",   // five fields
        "api.example:https:127.0.0.1:8443",  // port not a number
        "api.example:443:127.0.0.1:70000",   // port out of range
        "api.example:0:127.0.0.1:8443",      // port zero
        "api example:443:127.0.0.1:8443",    // space in a host
        "api.example:443:[::1:8443",         // open bracket
        "api.example:443:[zz]:8443",         // not an IPv6 address
        "api.example:443:host/path:8443",    // slash in a host
    };
    for (const char* text : cases) {
        const auto list = parseConnectTo(text);
        EXPECT_TRUE(list.entries.empty()) << text;
        EXPECT_EQ(list.rejected, std::vector<std::string>{text});
    }
    const auto mixed = parseConnectTo("bad;a.example:443:127.0.0.1:1");
    EXPECT_EQ(mixed.entries, std::vector<std::string>{"a.example:443:127.0.0.1:1"});
    EXPECT_EQ(mixed.rejected, std::vector<std::string>{"bad"});
}

TEST(LoggableAddress, DropsCredentialsQueryAndFragment) {
    const struct {
        const char* url;
        uint32_t flags;
        const char* logged;
    } cases[] = {
        {"https://api.quorvel.example/api/friends/get?session_key=k", 0,
         "https://api.quorvel.example/api/friends/get"},
        {"https://api.quorvel.example:8443/x#frag", 0, "https://api.quorvel.example:8443/x"},
        {"https://user:pass@host.example/x", 0, "https://host.example/x"},
        {"https://host.example?x=1", 0, "https://host.example/"},
        {"https://api.quorvel.example/api/auth/login", http::kLoginFlags,
         "https://api.quorvel.example/ (credentials)"},
        {"https://user:pass@host.example/x", http::kSecret, "https://host.example/ (credentials)"},
        {"not an address", 0, "(malformed address)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loggableAddress(c.url, c.flags), c.logged) << c.url;
}

}  // namespace
