// The account frame's base: registration by module and the base operations.
#include <gtest/gtest.h>

#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/plugin_registry.h"
#include "runtime/testing/test_host.h"
#include "tests/runtime_frame/test_plugin.h"

namespace {

using frame_test::TestAccount;

// Construction registers an account under its module, and destruction removes it. liveAccounts
// lists accounts in construction order.
TEST(ProtoInterface, RegisteredByModuleWhileAlive) {
    runtime::testing::TestHost host;
    {
        TestAccount first("acc1", L"A");
        TestAccount second("acc2", L"B");
        EXPECT_EQ(runtime::findAccount("acc2"), &second);
        // A new account starts with both current and desired status offline and no net connection.
        EXPECT_EQ(runtime::liveAccounts(), (std::vector<PROTO_INTERFACE*>{&first, &second}));
        EXPECT_EQ(first.currentStatus, kStatusOffline);
        EXPECT_EQ(first.desiredStatus, kStatusOffline);
        EXPECT_EQ(first.netConnection, nullptr);
    }
    EXPECT_EQ(runtime::findAccount("acc1"), nullptr);
    EXPECT_TRUE(runtime::liveAccounts().empty());
}

// The base PROTO_INTERFACE answers every operation with 0 or null, and ChangeStatus does not touch
// currentStatus.
TEST(ProtoInterface, BaseOperationsDoNothing) {
    runtime::testing::TestHost host;
    PROTO_INTERFACE account("acc1", L"A");
    EXPECT_EQ(account.QueryCapabilities(capability::kFlags1, 0), 0);
    EXPECT_EQ(account.OfferFile(1, L"d", {}), 0);
    EXPECT_EQ(account.SendText(1, 0, "x"), 0);
    EXPECT_EQ(account.ChangeStatus(kStatusOnline), 0);
    EXPECT_EQ(account.CreateAccountPage(nullptr), nullptr);
    EXPECT_EQ(account.currentStatus, kStatusOffline);
}

// Only contacts whose module is the account's are set offline; acc2's contact stays online.
TEST(ProtoInterface, SetContactsOfflineSetsEveryContactOfTheAccount) {
    runtime::testing::TestHost host;
    PROTO_INTERFACE account("acc1", L"A");
    const MCONTACT mine = addContact("acc1", false);
    const MCONTACT theirs = addContact("acc2", false);
    writeSetting(mine, "acc1", "Status", uint16_t{kStatusOnline});
    writeSetting(theirs, "acc2", "Status", uint16_t{kStatusOnline});
    account.SetContactsOffline();
    EXPECT_EQ(readSetting(mine, "acc1", "Status", uint16_t{0}), uint16_t{kStatusOffline});
    EXPECT_EQ(readSetting(theirs, "acc2", "Status", uint16_t{0}), uint16_t{kStatusOnline});
}

// A TestPlugin is announced under "FrameTest" while it exists and withdrawn when it is destroyed.
TEST(PluginObjects, AnnouncedWhileAliveWithTheirRegistration) {
    {
        frame_test::TestPlugin plugin;
        EXPECT_EQ(runtime::findAnnouncedPlugin("FrameTest"), &plugin);
        EXPECT_EQ(plugin.protocolType(), kProtocolTypeAccounts);
        EXPECT_NE(plugin.accountFactory(), nullptr);
    }
    EXPECT_EQ(runtime::findAnnouncedPlugin("FrameTest"), nullptr);
}

// Creating an account stores a configuration with the plug-in's protocol. A taken or empty module
// throws PluginError and adds nothing.
TEST(AccountLifecycle, CreateAddsTheConfigurationAndRefusesTakenModules) {
    frame_test::TestPlugin plugin;
    runtime::testing::TestHost host;
    PROTO_INTERFACE& account = host.createAccount(plugin, "acc1", L"Alice");
    EXPECT_EQ(account.displayName, L"Alice");
    ASSERT_EQ(runtime::listAccounts().size(), 1u);
    EXPECT_EQ(runtime::listAccounts()[0].protocol, "FrameTest");
    EXPECT_THROW(runtime::createAccount(plugin, "acc1", L"Again"), runtime::PluginError);
    EXPECT_THROW(runtime::createAccount(plugin, "", L"Nameless"), runtime::PluginError);
    EXPECT_EQ(runtime::listAccounts().size(), 1u);
    EXPECT_EQ(runtime::accountsOf(plugin), std::vector<PROTO_INTERFACE*>{&account});
}

}  // namespace
