#include <gtest/gtest.h>

#include "app/program/demo.h"
#include "runtime/net/network_settings.h"

namespace {

TEST(SimReadyLine, ReadsPortAndCaFile) {
    auto ready =
        app::parseSimReady("quorvel-sim ready port=40123 ca_file=/tmp/ca.pem control_token=3f0c");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->port, 40123);
    EXPECT_EQ(ready->caFile, "/tmp/ca.pem");
    EXPECT_EQ(ready->controlToken, "3f0c");
}

TEST(SimReadyLine, RefusesAnythingElse) {
    // Ports 0 and 70000 lie outside any port; 12a is not a number.
    for (const char* line :
         {"", "quorvel-sim starting", "quorvel-sim ready ca_file=/x",
          "quorvel-sim ready port=0 ca_file=/x", "quorvel-sim ready port=70000 ca_file=/x",
          "quorvel-sim ready port=12a ca_file=/x", "quorvel-sim ready port=123"}) {
        EXPECT_FALSE(app::parseSimReady(line)) << line;
    }
}

TEST(SimConnectTo, EveryServiceHostGoesToTheLocalPort) {
    std::string text = app::simConnectTo(40123);
    auto parsed = runtime::net::parseConnectTo(text);
    EXPECT_TRUE(parsed.rejected.empty());
    ASSERT_EQ(parsed.entries.size(), 5u);
    EXPECT_EQ(parsed.entries.front(), "api.quorvel.example:443:127.0.0.1:40123");
    for (const std::string& entry : parsed.entries) {
        EXPECT_TRUE(entry.ends_with(":443:127.0.0.1:40123")) << entry;
    }
}

}  // namespace
