// A test host with one Quorvel account and a scripted transport.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/lock.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"

class ApiFixture : public ::testing::Test {
  protected:
    // The transport outlives the host, so no request of a stopping account
    // ever reaches the real network.
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host;
    CQuorvelProto& account =
        host.createAccount<CQuorvelProto>(pluginObject, "Quorvel1", L"Quorvel one");

    void setSession(const std::string& key, const std::string& secret,
                    const std::string& server = "") {
        HostLockGuard guard(account.sessionLock);
        account.sessionKey = key;
        account.sessionSecret = secret;
        account.apiServer = server;
    }

    // Every parameter but the ones CallApi adds itself.
    static runtime::testing::FormFields callerParams(const runtime::testing::RecordedRequest& r) {
        runtime::testing::FormFields params = r.params();
        for (const char* added : {"application_key", "format", "session_key", "sig"}) {
            params.erase(added);
        }
        return params;
    }
};
