// The receiving side's two heavy paths, against a scripted service: loading a
// large friends list, and a poll round in which nothing is new.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"

namespace {

using runtime::testing::RecordedRequest;
using runtime::testing::ScriptedHttp;
using runtime::testing::TestHost;

void SetOwnUid(CQuorvelProto& account, std::string uid) {
    HostLockGuard guard(account.sessionLock);
    account.ownUid = std::move(uid);
}

std::string Uid(int i) {
    return std::to_string(500000000 + i);
}

// An account on a fresh test host whose service knows `count` friends, each
// with a name; user-info replies are prepared in advance, by request.
struct FriendsWorld {
    explicit FriendsWorld(int count) {
        std::string friends = "[";
        for (int i = 0; i < count; ++i) {
            friends.append(i ? ",\"" : "\"").append(Uid(i)).append("\"");
        }
        http.on("api/friends/get").reply(200, friends + "]");
        for (int first = 0; first < count; first += 100) {
            std::string users = "[";
            for (int i = first; i < first + 100 && i < count; ++i) {
                users.append(i > first ? "," : "").append(R"({"uid":")").append(Uid(i));
                users.append(R"(","first_name":"First)").append(std::to_string(i));
                users.append(R"(","last_name":"Last","online":"ONLINE"})");
            }
            userInfo[Uid(first)] = users + "]";
        }
        http.on("api/users/getInfo").respond([this](const RecordedRequest& r) {
            const std::string uids = r.params().at("uids");
            return HttpReply{200, userInfo.at(uids.substr(0, uids.find(','))), {}};
        });
        account = &host->createAccount<CQuorvelProto>(pluginObject, "bench", L"Bench");
        SetOwnUid(*account, "1");
    }

    ScriptedHttp http;
    std::map<std::string, std::string> userInfo;
    std::unique_ptr<TestHost> host = std::make_unique<TestHost>();
    CQuorvelProto* account = nullptr;
};

void BM_FriendsFirstLoad(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<FriendsWorld>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        world->account->LoadFriends();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FriendsFirstLoad)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FriendsReload(benchmark::State& state) {
    FriendsWorld world(static_cast<int>(state.range(0)));
    world.account->LoadFriends();
    for (auto _ : state) {
        world.account->LoadFriends();
        state.PauseTiming();
        world.http.clearRequests();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FriendsReload)->Arg(5000)->Unit(benchmark::kMillisecond);

// 50 private conversations with known, named contacts whose marks equal the
// conversations' newest times: the round asks for the list and nothing else.
void BM_QuietPollRound(benchmark::State& state) {
    ScriptedHttp http;
    TestHost host;
    auto& account = host.createAccount<CQuorvelProto>(pluginObject, "bench", L"Bench");
    SetOwnUid(account, "1");
    std::string list = R"({"conversation":[)";
    for (int i = 0; i < 50; ++i) {
        const int64_t time = 1700000000000 + i;
        const MCONTACT contact = account.FindOrAddContact(Uid(i), false);
        account.SetLastMsgTime(contact, time);
        HostLockGuard guard(account.nameCacheLock);
        account.nameCache[Uid(i)] = L"Friend";
        list.append(i ? "," : "").append(R"({"id":"conv)").append(std::to_string(i));
        list.append(R"(","type":"PRIVATE","topic":"","last_msg_time_ms":)");
        list.append(std::to_string(time)).append(R"(,"new_msgs_count":0,"participant":[)");
        list.append(R"({"id":"1"},{"id":")").append(Uid(i)).append(R"("}]})");
    }
    http.on("api/messagesV2/getList").reply(200, list + "]}");
    account.PollConversations();
    if (http.requests().size() != 1)
        state.SkipWithError("the quiet round made other requests");
    std::size_t rounds = 0;
    for (auto _ : state) {
        account.PollConversations();
        // The transport records every request; forget them now and then.
        if (++rounds % 1024 == 0)
            http.clearRequests();
    }
}
BENCHMARK(BM_QuietPollRound)->Unit(benchmark::kMicrosecond);

}  // namespace
