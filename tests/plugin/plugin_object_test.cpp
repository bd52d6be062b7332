// The plug-in object, the account list and the account object's frame.
#include <gtest/gtest.h>

#include <string>

#include "host/contacts.h"
#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "runtime/chat/chat_registry.h"
#include "runtime/frame/plugin_registry.h"
#include "runtime/testing/test_host.h"
#include "runtime/ui/icons.h"
#include "runtime/ui/translation.h"

namespace {

// An account counts as listed when indexOf gives a non-negative index.
bool Listed(const CQuorvelProto* account) {
    return accountList.indexOf(account) >= 0;
}

// The registry must return this very object for the name, and the fields of its information record
// must match the values declared for the protocol.
TEST(PluginObject, AnnouncesTheProtocolWithItsInformationRecord) {
    EXPECT_EQ(runtime::findAnnouncedPlugin("Quorvel"), &pluginObject);
    const PLUGININFO& info = pluginObject.info();
    EXPECT_EQ(info.size, sizeof(PLUGININFO));
    EXPECT_STREQ(info.displayName, "Quorvel protocol");
    EXPECT_EQ(info.version, 0x10001u);
    EXPECT_EQ(info.flags, 1);
    EXPECT_NE(info.uuid, MUUID{});
    EXPECT_EQ(pluginObject.protocolType(), kProtocolTypeAccounts);
    EXPECT_EQ(pluginObject.uniqueIdSetting(), "UID");
    EXPECT_EQ(pluginObject.accountFactory(), &CMPlugin::CreateAccount);
    EXPECT_EQ(pluginObject.accountDestroyer(), &CMPlugin::DestroyAccount);
}

// OnLoad is called directly, and the loop counts only icons owned by this plug-in object, so icons
// that other plug-ins registered do not change the expected count of one.
TEST(PluginObject, OnLoadRegistersTheProtocolIcon) {
    EXPECT_EQ(pluginObject.OnLoad(), 0);
    int found = 0;
    for (const runtime::IconInfo& icon : runtime::registeredIcons()) {
        if (icon.plugin != &pluginObject)
            continue;
        ++found;
        EXPECT_EQ(icon.section, "Protocols/Quorvel");
        EXPECT_EQ(icon.name, "Quorvel_main");
        EXPECT_EQ(icon.description, L"Protocol icon");
        EXPECT_EQ(icon.resourceId, 101);
    }
    EXPECT_EQ(found, 1);
}

class AccountFrameTest : public ::testing::Test {
  protected:
    runtime::testing::TestHost host;
};

// The list is expected to hold the accounts in creation order, and each account must get its own
// connection and its own wake event.
TEST_F(AccountFrameTest, TwoAccountsAreIndependentAndDestroyingOneKeepsTheOther) {
    auto& first = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"One");
    auto& second = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel2", L"Two");

    ASSERT_EQ(accountList.size(), 2u);
    EXPECT_EQ(accountList[0], &first);
    EXPECT_EQ(accountList[1], &second);
    EXPECT_EQ(first.moduleName, "Quorvel1");
    EXPECT_EQ(second.displayName, L"Two");
    EXPECT_NE(first.netConnection, nullptr);
    EXPECT_NE(first.netConnection, second.netConnection);
    EXPECT_NE(&first.wakeEvent, &second.wakeEvent);
    EXPECT_TRUE(runtime::chat::isChatProvider("Quorvel1"));
    EXPECT_TRUE(runtime::chat::isChatProvider("Quorvel2"));
    // A write to one account's poll interval must not reach the other, whose setting still reads
    // the default of 15.
    first.optPollInterval.write(60);
    EXPECT_EQ(first.optPollInterval.read(), 60);
    EXPECT_EQ(second.optPollInterval.read(), 15);

    // A signal on one account's event does not wake the other's.
    first.wakeEvent.set();
    // The mode is set before the waits below, the first of which is expected to time out on the
    // unsignalled event.
    host.waits().setMode(runtime::testing::WaitControl::Mode::FastForward);
    EXPECT_FALSE(second.wakeEvent.wait(1000));
    EXPECT_TRUE(first.wakeEvent.wait(1000));

    // Destroying by module name removes only that account, both its chat provider entry and its
    // list entry, and leaves the other account and its settings untouched.
    host.destroyAccount("Quorvel1");
    EXPECT_FALSE(runtime::chat::isChatProvider("Quorvel1"));
    EXPECT_TRUE(runtime::chat::isChatProvider("Quorvel2"));
    ASSERT_EQ(accountList.size(), 1u);
    EXPECT_EQ(accountList[0], &second);
    EXPECT_EQ(second.optPollInterval.read(), 15);
}

// A fresh account has no session and no pending sends; the session fields are read while
// sessionLock is held, the same lock the send tests take to write them.
TEST_F(AccountFrameTest, NewAccountIsOfflineWithoutSession) {
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"One");
    EXPECT_EQ(account.currentStatus, kStatusOffline);
    EXPECT_EQ(account.desiredStatus, kStatusOffline);
    EXPECT_FALSE(account.isOnline);
    EXPECT_FALSE(account.stopRequested);
    EXPECT_EQ(account.sendSequence, 0);
    HostLockGuard guard(account.sessionLock);
    EXPECT_TRUE(account.sessionKey.empty());
    EXPECT_TRUE(account.ownUid.empty());
}

// DestroyAccount must ignore both a PROTO_INTERFACE that was never listed and nullptr: each
// returns 0, nothing is deleted and the list keeps its one account.
TEST_F(AccountFrameTest, DestroyAccountLeavesUnknownObjectsAlone) {
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"One");
    auto* stranger = new PROTO_INTERFACE("Other1", L"Other");

    EXPECT_EQ(CMPlugin::DestroyAccount(stranger), 0);
    EXPECT_EQ(CMPlugin::DestroyAccount(nullptr), 0);

    EXPECT_EQ(accountList.size(), 1u);
    EXPECT_TRUE(Listed(&account));
    EXPECT_EQ(stranger->moduleName, "Other1");  // still alive
    delete stranger;
}

// A null module or display name yields nullptr and adds nothing to the list.
TEST_F(AccountFrameTest, FactoryRefusesMissingNames) {
    EXPECT_EQ(CMPlugin::CreateAccount(nullptr, L"x"), nullptr);
    EXPECT_EQ(CMPlugin::CreateAccount("x", nullptr), nullptr);
    EXPECT_EQ(accountList.size(), 0u);
}

TEST_F(AccountFrameTest, CapabilityAnswers) {
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"One");
    struct Case {
        int query;
        intptr_t answer;
    };
    // Each query is paired with its expected answer, and the queries 3, 101, 0 and -1 must all
    // answer 0.
    for (const Case c : {Case{1, 0x113}, Case{2, 1}, Case{4, 0x4140}, Case{3, 0}, Case{101, 0},
                         Case{0, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(account.QueryCapabilities(c.query, 0), c.answer);
    }
    // Query 100 returns a pointer to a wide string, passed back as an intptr_t, and the second
    // argument does not change it, as the query with 7 shows.
    const intptr_t label = account.QueryCapabilities(100, 0);
    ASSERT_NE(label, 0);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(label), L"User ID");
    // The text stays valid: a second query gives the same, unchanged text.
    EXPECT_EQ(account.QueryCapabilities(100, 7), label);
}

// The contact gets only its user id, so every other read below falls back to its default: no last
// message time, a poll interval of 15 and an empty login.
TEST_F(AccountFrameTest, AbsentSettingsReadAsTheirDefaults) {
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"One");
    const MCONTACT contact = addContact("Quorvel1", false);
    ASSERT_NE(contact, 0u);
    writeSetting(contact, "Quorvel1", keys::kUid, "77");

    EXPECT_EQ(account.GetLastMsgTime(contact), 0);
    EXPECT_EQ(account.optPollInterval.read(), 15);
    EXPECT_EQ(account.optLogin.read(), L"");
    // No "ChatRoom": a private contact, whose conversation id derives from its
    // user id ("PRIVATE:77" in Base64).
    EXPECT_EQ(account.ConversationIdOf(contact), "UFJJVkFURTo3Nw==");
}

}  // namespace
