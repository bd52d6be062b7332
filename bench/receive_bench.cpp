// The receiving side's heavy paths, against a scripted service: loading a
// large friends list, a poll round in which nothing is new, and delivering
// fetched messages into a history on disk.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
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
#include "runtime/testing/store_probe.h"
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

// CPU time of this thread (user and kernel), in microseconds: the whole
// delivery runs on the calling thread, as on an account's worker.
double ThreadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// An account on a fresh test host whose service knows `count` friends, each
// with a name; user-info replies are prepared in advance, by request.
struct FriendsWorld {
    // In memory, or on disk in `folder` (which must outlive the world).
    explicit FriendsWorld(int count, const std::filesystem::path& folder = {})
        : host(std::make_unique<TestHost>(runtime::testing::WaitControl::Mode::Hold, folder)) {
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
    std::unique_ptr<TestHost> host;
    CQuorvelProto* account = nullptr;
};

// Friends load at 5,000 and at 10,000 friends side by side in each
// iteration: the first load (contacts created, names and status written) and
// a reload (nothing new, the median of five); the ratios say whether the
// cost grows linearly (2.0).
void BM_FriendsLoadScaling(benchmark::State& state) {
    double first[2] = {0, 0}, reload[2] = {0, 0};
    const int sizes[2] = {5000, 10000};
    for (auto _ : state) {
        double spent = 0;
        for (int k = 0; k < 2; ++k) {
            FriendsWorld world(sizes[k]);
            double start = ThreadCpuMicros();
            world.account->LoadFriends();
            const double firstCpu = ThreadCpuMicros() - start;
            // A reload is short enough for a stray interruption to double
            // it: the median of five.
            std::vector<double> reloads;
            for (int r = 0; r < 5; ++r) {
                world.http.clearRequests();
                start = ThreadCpuMicros();
                world.account->LoadFriends();
                reloads.push_back(ThreadCpuMicros() - start);
            }
            std::sort(reloads.begin(), reloads.end());
            const double reloadCpu = reloads[reloads.size() / 2];
            first[k] += firstCpu;
            reload[k] += reloadCpu;
            spent += firstCpu + reloadCpu;
        }
        state.SetIterationTime(spent / 1e6);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["first_5000_ms"] = first[0] / rounds / 1000;
    state.counters["first_10000_ms"] = first[1] / rounds / 1000;
    state.counters["first_ratio"] = first[1] / first[0];
    state.counters["reload_5000_ms"] = reload[0] / rounds / 1000;
    state.counters["reload_10000_ms"] = reload[1] / rounds / 1000;
    state.counters["reload_ratio"] = reload[1] / reload[0];
}
BENCHMARK(BM_FriendsLoadScaling)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// CPU time of the whole process (every thread, user and kernel), µs.
double ProcessCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The first friends load of 5,000 and of 10,000 friends on a profile on disk,
// as a first login makes it: CPU of the whole process from the friends
// request until what the load wrote is in the file (a read right after it
// writes what the store still holds), and the commits that took.
void BM_FriendsLoadOnDisk(benchmark::State& state) {
    double first[2] = {0, 0}, commits[2] = {0, 0};
    const int sizes[2] = {5000, 10000};
    for (auto _ : state) {
        double spent = 0;
        for (int k = 0; k < 2; ++k) {
            runtime::testing::TempProfileFolder folder;
            FriendsWorld world(sizes[k], folder.path());
            const uint64_t commitsBefore = runtime::testing::profileCommits();
            const double start = ProcessCpuMicros();
            world.account->LoadFriends();
            runtime::countUnreadEvents(0);
            const double cpu = ProcessCpuMicros() - start;
            commits[k] += static_cast<double>(runtime::testing::profileCommits() - commitsBefore);
            first[k] += cpu;
            spent += cpu;
        }
        state.SetIterationTime(spent / 1e6);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["first_5000_ms"] = first[0] / rounds / 1000;
    state.counters["first_10000_ms"] = first[1] / rounds / 1000;
    state.counters["ratio"] = first[1] / first[0];
    state.counters["commits_5000"] = commits[0] / rounds;
    state.counters["commits_10000"] = commits[1] / rounds;
}
BENCHMARK(BM_FriendsLoadOnDisk)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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

// An account on a profile folder (SQLite on disk, as in the messenger) with
// `conversations` private conversations, each with `perConversation` new
// messages waiting: the fetch replies are prepared before the clock starts.
// Conversation 0 is an extra one of a single message, delivered unmeasured,
// so that the figures are those of a messenger already running (statements
// prepared, caches warm).
struct DeliveryWorld {
    DeliveryWorld(int conversations, int perConversation) {
        account = &host->createAccount<CQuorvelProto>(pluginObject, "bench", L"Bench");
        SetOwnUid(*account, "1");
        for (int c = 0; c <= conversations; ++c) {
            const int messages = c == 0 ? 1 : perConversation;
            const MCONTACT contact = account->FindOrAddContact(Uid(c), false);
            account->SetLastMsgTime(contact, 1000);
            contacts.push_back(contact);
            std::string list;
            for (int m = 0; m < messages; ++m) {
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
        Fetch(0);
    }

    void Fetch(std::size_t c) {
        ConversationEntry entry;
        entry.id = "conv" + std::to_string(c);
        entry.peerUid = Uid(static_cast<int>(c));
        entry.lastMsgTime = 1000000;
        account->FetchMessages(contacts[c], entry, 1000, -1);
    }

    // Fetches and stores the measured conversations' messages; the CPU it
    // took, µs.
    double Deliver() {
        const double start = ThreadCpuMicros();
        for (std::size_t c = 1; c < contacts.size(); ++c)
            Fetch(c);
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
BENCHMARK(BM_DeliveryCpuPerMessage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
