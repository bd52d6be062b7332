// A test host with one Quorvel account whose service answers every login,
// friends and poll request with an empty, successful reply.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"

class StatusFixture : public ::testing::Test {
  protected:
    static constexpr const char* kModule = "Quorvel1";
    static constexpr const char* kSession =
        R"({"session_key":"K","session_secret_key":"S","uid":"1","auth_token":"T2"})";

    // The transport outlives the host: a stopping worker never reaches the network.
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host;
    CQuorvelProto& account = host.createAccount<CQuorvelProto>(pluginObject, kModule, L"One");

    void SetUp() override {
        http.on("api/auth/loginByToken").reply(200, kSession);
        http.on("api/auth/login").reply(200, kSession);
        http.on("api/friends/get").reply(200, "[]");
        http.on("api/messagesV2/getList").reply(200, "{}");
    }

    void credentials(const wchar_t* login, const char* password, const char* token) {
        writeSetting(0, kModule, keys::kLogin, login);
        writeSetting(0, kModule, keys::kPassword, password);
        writeSetting(0, kModule, keys::kAuthToken, token);
    }
    int change(int status) {
        return host.hostCall([&] { return account.ChangeStatus(status); });
    }
    // Online, in the poll loop, its wait held by the test host.
    void goOnline() {
        credentials(L"ann", "", "T1");
        change(kStatusOnline);
        ASSERT_TRUE(host.waits().awaitHeld(1));
        ASSERT_TRUE(account.isOnline);
    }
    void awaitThreadsEnded() { ASSERT_TRUE(runtime::waitForAccountThreads(account)); }

    // (old, new) of every status acknowledgement so far.
    std::vector<std::pair<int64_t, int64_t>> statusAcks() const {
        std::vector<std::pair<int64_t, int64_t>> result;
        for (const Ack& ack : host.acks()) {
            if (ack.type == AckType::Status) {
                EXPECT_EQ(ack.module, kModule);
                EXPECT_EQ(ack.contact, 0u);
                EXPECT_EQ(ack.result, AckResult::Success);
                result.emplace_back(ack.handle, std::get<int64_t>(ack.param));
            }
        }
        return result;
    }
    std::vector<int64_t> loginFailures() const {
        std::vector<int64_t> result;
        for (const Ack& ack : host.acks()) {
            if (ack.type == AckType::Login) {
                EXPECT_EQ(ack.result, AckResult::Failed);
                EXPECT_EQ(ack.handle, 0);
                result.push_back(std::get<int64_t>(ack.param));
            }
        }
        return result;
    }
};

using StatusPairs = std::vector<std::pair<int64_t, int64_t>>;
