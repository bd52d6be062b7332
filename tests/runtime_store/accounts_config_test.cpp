/*
 * Tests the account list kept in a profile: accounts come back in the order added and survive
 * closing and reopening, a duplicate or empty module name throws ProfileError, and removal reports
 * whether anything was removed. Without an open profile, listing gives nothing and adding throws.
 */
#include <gtest/gtest.h>

#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using runtime::AccountConfig;

TEST(AccountsConfig, KeepsAccountsInTheOrderAddedAndModulesUnique) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    runtime::addAccountConfig({"Quorvel_1", "Quorvel", L"Work \u00E9"});
    runtime::addAccountConfig({"Quorvel_0", "Quorvel", L"Home"});
    // Rejected on the module alone, although the protocol and display name differ.
    EXPECT_THROW(runtime::addAccountConfig({"Quorvel_1", "Other", L"Again"}),
                 runtime::ProfileError);
    EXPECT_THROW(runtime::addAccountConfig({"", "Quorvel", L"Nameless"}), runtime::ProfileError);
    runtime::closeProfile();

    runtime::openProfile(folder.path());
    auto accounts = runtime::listAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].module, "Quorvel_1");
    EXPECT_EQ(accounts[0].protocol, "Quorvel");
    // The non-ASCII display name comes back intact from the file.
    EXPECT_EQ(accounts[0].displayName, L"Work \u00E9");
    EXPECT_EQ(accounts[1].module, "Quorvel_0");

    EXPECT_TRUE(runtime::removeAccountConfig("Quorvel_1"));
    EXPECT_FALSE(runtime::removeAccountConfig("Quorvel_1"));
    ASSERT_EQ(runtime::listAccounts().size(), 1u);
    EXPECT_EQ(runtime::listAccounts()[0].module, "Quorvel_0");
    runtime::closeProfile();
}

TEST(AccountsConfig, NeedsAnOpenProfile) {
    EXPECT_TRUE(runtime::listAccounts().empty());
    EXPECT_THROW(runtime::addAccountConfig({"M", "P", L"D"}), runtime::ProfileError);
}

}  // namespace
