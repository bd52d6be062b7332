// The real libquorvel.so through the host's loader: its exported interface
// list, its information record, and unloading with accounts still present.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "host/acks.h"
#include "host/plugin.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/acks/host_call.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/frame/plugin_registry.h"
#include "runtime/testing/frame_waits.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/scripted_http.h"
#include "tests/plugin/plugin_path.h"

namespace {

TEST(LoadedPlugin, ExportsTheProtocolInterfaceAndItsRecord) {
    runtime::testing::InMemoryProfile profile;
    runtime::PluginLibrary library(kQuorvelLibraryPath);

    const auto* interfaces = static_cast<const MUUID*>(library.symbol(kInterfacesSymbol));
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces[0], kProtocolInterfaceId);
    EXPECT_EQ(interfaces[1], kLastInterfaceId);
    EXPECT_EQ(library.plugin().protocolName(), "Quorvel");
    EXPECT_EQ(library.plugin().info().version, 0x10001u);
    EXPECT_STREQ(library.plugin().info().displayName, "Quorvel protocol");
}

TEST(LoadedPlugin, UnloadDeletesEveryRemainingAccountOnce) {
    runtime::testing::ScriptedHttp http;
    runtime::testing::InMemoryProfile profile;
    runtime::testing::WaitControl waits;  // the worker's waits hold until stopped
    http.on("api/auth/loginByToken")
        .reply(200, R"({"session_key":"K","session_secret_key":"S","uid":"1"})");
    http.on("api/friends/get").reply(200, "[]");
    http.on("api/messagesV2/getList").reply(200, "{}");

    std::mutex mutex;
    std::vector<int64_t> statuses;
    auto subscription = runtime::subscribeAcks([&](const Ack& ack) {
        if (ack.module == "Quorvel2" && ack.type == AckType::Status) {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(std::get<int64_t>(ack.param));
        }
    });
    {
        runtime::PluginLibrary library(kQuorvelLibraryPath);
        library.createAccount("Quorvel1", L"Idle");
        PROTO_INTERFACE& online = library.createAccount("Quorvel2", L"Online");
        writeSetting(0, "Quorvel2", "Login", L"ann");
        writeSetting(0, "Quorvel2", "AuthToken", "T");
        runtime::hostCall([&] { return online.ChangeStatus(kStatusOnline); });
        ASSERT_TRUE(waits.awaitHeld(1));  // online, waiting between poll rounds
        ASSERT_EQ(runtime::liveAccounts().size(), 2u);
    }
    // Both accounts were deleted by the library's own list as it went (a
    // second deletion would be a double free under the sanitizers), and the
    // online one was stopped properly first.
    EXPECT_TRUE(runtime::liveAccounts().empty());
    EXPECT_EQ(runtime::findAnnouncedPlugin("Quorvel"), nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(statuses, (std::vector<int64_t>{kStatusConnecting, kStatusOnline, kStatusOffline}));
}

}  // namespace
