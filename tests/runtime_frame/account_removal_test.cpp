// The user's removal of an account takes its data from the profile, after
// the plug-in is done with it; unloading it (a host program ending) leaves
// the profile as it is; and a profile that cannot be written keeps the
// account, live again, and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/contacts.h"
#include "host/plugin.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/frame/account_registry.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

using ::testing::HasSubstr;

class PlainAccount : public PROTO<PlainAccount> {
  public:
    using PROTO::PROTO;
};

constexpr PLUGININFO kInfo = {sizeof(PLUGININFO),
                              "Removal test protocol",
                              packVersion(1, 0, 0, 0),
                              "tests",
                              "tests",
                              "",
                              "",
                              0,
                              {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};

// Its accounts write a setting as they are destroyed, as a plug-in that
// saves its state on the way out does.
class SavingPlugin : public CMPluginBase {
  public:
    SavingPlugin() : CMPluginBase("RemovalTest", kInfo) {
        registerProtocol(kProtocolTypeAccounts, &create, &destroy);
    }

  private:
    static PROTO_INTERFACE* create(const char* module, const wchar_t* name) {
        return new PlainAccount(module, name);
    }
    static int destroy(PROTO_INTERFACE* account) {
        writeSetting(0, account->moduleName, "SavedOnTheWayOut", uint8_t{1});
        delete account;
        return 0;
    }
};

bool configured(const std::string& module) {
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        if (account.module == module)
            return true;
    }
    return false;
}

bool live(const CMPluginBase& plugin, const std::string& module) {
    for (PROTO_INTERFACE* account : runtime::accountsOf(plugin)) {
        if (account->moduleName == module)
            return true;
    }
    return false;
}

MCONTACT fill(const std::string& module) {
    writeSetting(0, module, "Password", std::string_view("secret"));
    writeSetting(0, module, "AuthToken", std::string_view("token"));
    const MCONTACT friendContact = addContact(module, false);
    writeSetting(friendContact, module, "Nick", std::wstring_view(L"Elliot"));
    return friendContact;
}

TEST(AccountRemoval, RemovingErasesTheAccountUnloadingKeepsIt) {
    struct Case {
        const char* name;
        bool (*call)(CMPluginBase&, std::string_view);
        bool kept;
    };
    const Case cases[] = {
        {"the user removes it", &runtime::destroyAccount, false},
        {"the host program ends", &runtime::unloadAccount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::testing::TestHost host;
        SavingPlugin plugin;
        runtime::createAccount(plugin, "acc1", L"A");
        runtime::createAccount(plugin, "acc2", L"B");
        const MCONTACT gone = fill("acc1");
        const MCONTACT other = fill("acc2");

        EXPECT_TRUE(c.call(plugin, "acc1"));
        EXPECT_FALSE(live(plugin, "acc1"));
        EXPECT_EQ(configured("acc1"), c.kept);
        EXPECT_EQ(hasSetting(0, "acc1", "Password"), c.kept);
        EXPECT_EQ(hasSetting(0, "acc1", "AuthToken"), c.kept);
        // What the plug-in wrote as it destroyed the account goes too.
        EXPECT_EQ(hasSetting(0, "acc1", "SavedOnTheWayOut"), c.kept);
        EXPECT_EQ(contactModule(gone).empty(), !c.kept);
        EXPECT_EQ(hasSetting(gone, "acc1", "Nick"), c.kept);
        // The other account is untouched either way.
        EXPECT_TRUE(live(plugin, "acc2"));
        EXPECT_EQ(readSetting(0, "acc2", "Password", ""), "secret");
        EXPECT_EQ(readSetting(other, "acc2", "Nick", L""), L"Elliot");
        EXPECT_FALSE(c.call(plugin, "acc1"));  // no such account any more
        EXPECT_TRUE(runtime::destroyAccount(plugin, "acc2"));
    }
}

TEST(AccountRemoval, AProfileThatCannotBeWrittenKeepsTheAccountLiveAndSaysWhy) {
    runtime::testing::TempProfileFolder folder;
    runtime::testing::FailingVfs vfs;
    runtime::testing::TestHost host(runtime::testing::WaitControl::Mode::Hold, folder.path());
    SavingPlugin plugin;
    runtime::createAccount(plugin, "acc1", L"A");
    const MCONTACT friendContact = fill("acc1");

    vfs.failWrites(runtime::testing::FailingVfs::Fault::DiskFull);
    try {
        runtime::destroyAccount(plugin, "acc1");
        ADD_FAILURE() << "no PluginError";
    } catch (const runtime::PluginError& error) {
        EXPECT_THAT(error.what(), HasSubstr("the account acc1 was not removed"));
        EXPECT_THAT(error.what(), HasSubstr("it stays, offline"));
    }
    EXPECT_TRUE(live(plugin, "acc1"));
    EXPECT_TRUE(configured("acc1"));
    EXPECT_EQ(readSetting(0, "acc1", "Password", ""), "secret");
    EXPECT_EQ(readSetting(friendContact, "acc1", "Nick", L""), L"Elliot");

    // Once the disk has room again, the removal goes through.
    vfs.recover();
    EXPECT_TRUE(runtime::destroyAccount(plugin, "acc1"));
    EXPECT_FALSE(configured("acc1"));
    EXPECT_FALSE(hasSetting(0, "acc1", "Password"));
    EXPECT_TRUE(contactModule(friendContact).empty());
}

}  // namespace
