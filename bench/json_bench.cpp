// The host's JSON facility reading replies: whether the cost grows linearly
// with the number of members, and what the largest reply the host accepts
// (32 MiB) costs to read.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/json.h"

namespace {

constexpr std::size_t kLargestReply = std::size_t{32} << 20;

double ThreadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// {"m0":0,"m1":1,...}: every name new, so each one is looked for among all
// before it.
std::string ObjectOfMembers(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text.append(i ? ",\"m" : "\"m")
            .append(std::to_string(i))
            .append("\":")
            .append(std::to_string(i));
    return text + "}";
}

// CPU time of JsonNode::parse on text, the median of `runs`; the document is
// released after the clock has stopped.
double MedianParseMicros(const std::string& text, int runs) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const double start = ThreadCpuMicros();
        JsonNode root = JsonNode::parse(text);
        times.push_back(ThreadCpuMicros() - start);
        if (!root.isValid())
            return -1;
        benchmark::DoNotOptimize(root);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One object of 100,000 members and one of 200,000, side by side in each
// iteration: linear growth is a ratio of 2.0.
void BM_ObjectMembersScaling(benchmark::State& state) {
    const std::string texts[] = {ObjectOfMembers(100000), ObjectOfMembers(200000)};
    double micros[2] = {0, 0};
    for (auto _ : state) {
        double spent = 0;
        for (int k = 0; k < 2; ++k) {
            const double median = MedianParseMicros(texts[k], 5);
            micros[k] += median;
            spent += median;
        }
        state.SetIterationTime(spent / 1e6);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["members_100000_ms"] = micros[0] / rounds / 1000;
    state.counters["members_200000_ms"] = micros[1] / rounds / 1000;
    state.counters["ratio"] = micros[1] / micros[0];
}
BENCHMARK(BM_ObjectMembersScaling)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A conversation list as the service writes one, with as many entries as fit
// in the largest reply.
std::string LargestConversationList() {
    std::string text = R"({"conversation":[)";
    for (int i = 0;; ++i) {
        std::string entry = i ? "," : "";
        entry.append(R"({"id":"PRIVATE_)").append(std::to_string(100000 + i));
        entry.append(R"(","type":"PRIVATE","topic":"A conversation about nothing in particular",)");
        entry.append(R"("last_msg_time_ms":)").append(std::to_string(1700000000000 + i));
        entry.append(R"(,"new_msgs_count":3,"participant":[{"id":"1"},{"id":")");
        entry.append(std::to_string(100000 + i)).append(R"("}]})");
        if (text.size() + entry.size() + 2 > kLargestReply)
            break;
        text += entry;
    }
    return text + "]}";
}

// One object whose members fill the largest reply: the most names a reply
// can make the parser keep apart.
std::string LargestObject() {
    std::string text = "{";
    for (int i = 0;; ++i) {
        std::string member = i ? ",\"" : "\"";
        member.append(std::to_string(10000000 + i)).append("\":1");
        if (text.size() + member.size() + 1 > kLargestReply)
            break;
        text += member;
    }
    return text + "}";
}

void ReportLargest(benchmark::State& state, const std::string& text) {
    double micros = 0;
    for (auto _ : state) {
        const double median = MedianParseMicros(text, 3);
        micros += median;
        state.SetIterationTime(median / 1e6);
    }
    const double ms = micros / static_cast<double>(state.iterations()) / 1000;
    state.counters["mib"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["parse_ms"] = ms;
    state.counters["mib_per_s"] = static_cast<double>(text.size()) / (1 << 20) / (ms / 1000);
}

void BM_LargestReplyConversationList(benchmark::State& state) {
    ReportLargest(state, LargestConversationList());
}
BENCHMARK(BM_LargestReplyConversationList)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LargestReplyOneObject(benchmark::State& state) {
    ReportLargest(state, LargestObject());
}
BENCHMARK(BM_LargestReplyOneObject)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
