// Taking an account down: its services go before its threads are stopped and
// joined, so that no service call can start a thread after the join.
#include <gtest/gtest.h>

#include <string>

#include "host/plugin.h"
#include "host/proto.h"
#include "host/services.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/testing/test_host.h"

namespace {

// Carries no data; its type alone selects the Start service.
struct StartPayload {};

// Its stop request calls its own service, as a host call arriving while the
// account is taken down would.
class LateCallAccount : public PROTO<LateCallAccount> {
  public:
    LateCallAccount(const char* module, const wchar_t* name) : PROTO(module, name) {
        registerAccountService<StartPayload>("/Start", &LateCallAccount::Start);
    }
    // Starting an account thread here means that a call arriving after the account's threads were
    // joined would leave a thread running.
    intptr_t Start(StartPayload) {
        startAccountThread([] {});
        return 1;
    }
    void RequestStop() override {
        // An answer of -1 shows the account's own service was already unregistered when the stop
        // request came.
        answerDuringStop = callService(moduleName + "/Start", StartPayload{});
    }
    // Static, so the test can still read it after destroyAccount has deleted the account.
    static inline intptr_t answerDuringStop = 0;
};

// The first field is the struct's own size; the rest follow PLUGININFO's field order.
constexpr PLUGININFO kInfo = {sizeof(PLUGININFO),
                              "Teardown test protocol",
                              packVersion(1, 0, 0, 0),
                              "tests",
                              "tests",
                              "",
                              "",
                              0,
                              {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}};

// Hands create and destroy to the frame, so createAccount builds LateCallAccounts through this
// plug-in and destroyAccount deletes them through it.
class LateCallPlugin : public CMPluginBase {
  public:
    LateCallPlugin() : CMPluginBase("TeardownTest", kInfo) {
        registerProtocol(kProtocolTypeAccounts, &create, &destroy);
    }

  private:
    static PROTO_INTERFACE* create(const char* module, const wchar_t* name) {
        return new LateCallAccount(module, name);
    }
    static int destroy(PROTO_INTERFACE* account) {
        delete account;
        return 0;
    }
};

// The first call shows Start answers while the account is up; resetting the static to 0 makes the
// later -1 come only from RequestStop during destroyAccount.
TEST(TeardownOrder, DestroyingAnAccountDetachesItsServicesBeforeStoppingIt) {
    runtime::testing::TestHost host;
    LateCallPlugin plugin;
    runtime::createAccount(plugin, "acc1", L"A");
    EXPECT_EQ(callService("acc1/Start", StartPayload{}), 1);
    LateCallAccount::answerDuringStop = 0;
    ASSERT_TRUE(runtime::destroyAccount(plugin, "acc1"));
    EXPECT_EQ(LateCallAccount::answerDuringStop, -1);
}

// quiesceAccountsOf stops the account without destroying it: its services are detached before
// RequestStop runs, and no account thread remains afterwards. The account is then still destroyed
// normally.
TEST(TeardownOrder, QuiescingDetachesServicesBeforeStopping) {
    runtime::testing::TestHost host;
    LateCallPlugin plugin;
    PROTO_INTERFACE& account = runtime::createAccount(plugin, "acc1", L"A");
    LateCallAccount::answerDuringStop = 0;
    runtime::quiesceAccountsOf(plugin);
    EXPECT_EQ(LateCallAccount::answerDuringStop, -1);
    EXPECT_EQ(runtime::runningAccountThreads(account), 0u);
    LateCallAccount::answerDuringStop = 0;
    ASSERT_TRUE(runtime::destroyAccount(plugin, "acc1"));
}

}  // namespace
