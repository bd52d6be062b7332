// An account of the plug-in with what its account and options pages show
// stored: a login, a password, a login token and the seconds between polls.
// For the tests of those pages and of every face that draws them (the
// dialog itself, the page form model, the browser face's form API).
// Header only: its user links the plug-in's objects (quorvel_core) and the
// test host (veltrana_testing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "runtime/testing/test_host.h"

namespace test_support {

inline constexpr const char* kPageAccount = "q1";

class AccountPageFixture {
  protected:
    AccountPageFixture() {
        writeSetting(0, kPageAccount, "Login", std::wstring_view(L"alice@example.com"));
        writeSetting(0, kPageAccount, "Password", std::string_view("old-password"));
        writeSetting(0, kPageAccount, "AuthToken", std::string_view("token-1"));
        writeSetting(0, kPageAccount, "PollInterval", int32_t{30});
    }

    // What is stored, as one comparable record.
    struct Stored {
        std::wstring login;
        std::string password;
        int32_t pollInterval;
        bool token;
        friend bool operator==(const Stored&, const Stored&) = default;
    };
    static Stored stored() {
        return {readSetting(0, kPageAccount, "Login", L""),
                readSetting(0, kPageAccount, "Password", ""),
                readSetting(0, kPageAccount, "PollInterval", int32_t{0}),
                hasSetting(0, kPageAccount, "AuthToken")};
    }
    static Stored asSetUp() { return {L"alice@example.com", "old-password", 30, true}; }

    runtime::testing::TestHost host;
    CQuorvelProto* account =
        &host.createAccount<CQuorvelProto>(pluginObject, kPageAccount, L"Alice");
};

}  // namespace test_support
