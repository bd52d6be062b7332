// The receiving side's heavy paths, against a scripted service: loading a
// large friends list, a poll round in which nothing is new, and delivering
// fetched messages into a history on disk.
#include <benchmark/benchmark.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/settings.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "receive/conversation_entry.h"
#include "runtime/store/history_admin.h"
#include "runtime/testing/in_memory_profile.h"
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

// CPU time of this thread (user and kernel), in microseconds: the whole
// delivery runs on the calling thread, as on an account's worker.
double ThreadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// An account on a profile folder (SQLite on disk, as in the messenger) with
// `conversations` private conversations, each with `perConversation` new
// messages waiting: the fetch replies are prepared before the clock starts.
struct DeliveryWorld {
    DeliveryWorld(int conversations, int perConversation) {
        account = &host->createAccount<CQuorvelProto>(pluginObject, "bench", L"Bench");
        SetOwnUid(*account, "1");
        for (int c = 0; c < conversations; ++c) {
            const MCONTACT contact = account->FindOrAddContact(Uid(c), false);
            account->SetLastMsgTime(contact, 1000);
            contacts.push_back(contact);
            std::string list;
            for (int m = 0; m < perConversation; ++m) {
                list.append(m ? "," : "").append(R"({"id":"c)").append(std::to_string(c));
                list.append("m").append(std::to_string(m)).append(R"(","author_id":")");
                list.append(Uid(c)).append(R"(","type":"USER","text":"message number )");
                list.append(std::to_string(m)).append(R"( of a conversation","date_ms":)");
                list.append(std::to_string(2000 + m)).append(R"(,"attachments":[]})");
            }
            replies.push_back(
                R"({"messagesV2_getMessages_response":{"message":[)" + list +
                R"(]},"messagesV2_getAttachedResources_response":{"attachments":[]}})");
        }
        http.on("api/batch/execute").respond([this](const RecordedRequest&) {
            return HttpReply{200, replies.at(next++), {}};
        });
    }

    // Fetches and stores every conversation's messages; the CPU it took, µs.
    double Deliver() {
        const double start = ThreadCpuMicros();
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            ConversationEntry entry;
            entry.id = "conv" + std::to_string(c);
            entry.peerUid = Uid(static_cast<int>(c));
            entry.lastMsgTime = 1000000;
            account->FetchMessages(contacts[c], entry, 1000, -1);
        }
        return ThreadCpuMicros() - start;
    }

    runtime::testing::TempProfileFolder folder;
    ScriptedHttp http;
    std::unique_ptr<TestHost> host =
        std::make_unique<TestHost>(runtime::testing::WaitControl::Mode::Hold, folder.path());
    CQuorvelProto* account = nullptr;
    std::vector<MCONTACT> contacts;
    std::vector<std::string> replies;
    std::size_t next = 0;
};

// CPU per delivered message (plug-in + runtime + SQLite, printing left out)
// for one fetch of 30 messages and for 1,000 messages over 50 conversations,
// side by side in each iteration; the ratio says whether the cost per message
// stays flat as batches grow and spread.
void BM_DeliveryCpuPerMessage(benchmark::State& state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        // One profile at a time in a process: one world, then the other.
        double smallCpu = 0, largeCpu = 0;
        {
            DeliveryWorld one(1, 30);
            smallCpu = one.Deliver();
        }
        {
            DeliveryWorld many(50, 20);
            largeCpu = many.Deliver();
            if (runtime::listContactEvents(many.contacts.back()).size() != 20)
                state.SkipWithError("the messages were not all stored");
        }
        small += smallCpu;
        large += largeCpu;
        state.SetIterationTime((smallCpu + largeCpu) / 1e6);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["us_per_msg_30"] = small / rounds / 30;
    state.counters["us_per_msg_1000_over_50"] = large / rounds / 1000;
    state.counters["ratio_1000_to_30"] = (large / 1000) / (small / 30);
}
BENCHMARK(BM_DeliveryCpuPerMessage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
