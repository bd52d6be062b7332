// Reads from the settings cache, alone and in the walk a protocol makes over
// its contacts when it looks for one.
#include <benchmark/benchmark.h>

#include <string>

#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

constexpr std::string_view kModule = "Acc1";

// Writes 30 before timing, so each read finds a stored value rather than falling back to the
// default 15.
void BM_CachedIntegerRead(benchmark::State& state) {
    runtime::testing::InMemoryProfile profile;
    writeSetting(0, kModule, "PollInterval", int32_t{30});
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSetting(0, kModule, "PollInterval", int32_t{15}));
    }
}
BENCHMARK(BM_CachedIntegerRead);

void BM_CachedTextRead(benchmark::State& state) {
    runtime::testing::InMemoryProfile profile;
    MCONTACT contact = addContact(kModule, false);
    writeSetting(contact, kModule, "UID", "561234567890");
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSetting(contact, kModule, "UID", ""));
    }
}
BENCHMARK(BM_CachedTextRead);

// Nothing is written to this profile, so every read of "LastMsgTime" measures the path for a
// setting that is not there.
void BM_AbsentSettingRead(benchmark::State& state) {
    runtime::testing::InMemoryProfile profile;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSetting(0, kModule, "LastMsgTime", ""));
    }
}
BENCHMARK(BM_AbsentSettingRead);

// The walk a protocol makes to find a contact by its user id: every contact,
// its "ChatRoom" byte and its "UID" text.
void BM_WalkContactsReadingTwoSettings(benchmark::State& state) {
    runtime::testing::InMemoryProfile profile;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        MCONTACT c = addContact(kModule, false);
        writeSetting(c, kModule, "UID", std::to_string(100000000 + i));
        // Every 50th contact is marked, so 10,000 contacts give 200 with a "ChatRoom" byte (i = 0,
        // 50, …, 9950); the rest read the default 0.
        if (i % 50 == 0)
            writeSetting(c, kModule, "ChatRoom", uint8_t{1});
    }
    for (auto _ : state) {
        size_t rooms = 0, bytes = 0;
        // The walk starts from 0 and stops when nextContact gives 0 back.
        for (MCONTACT c = nextContact(kModule, 0); c != 0; c = nextContact(kModule, c)) {
            rooms += readSetting(c, kModule, "ChatRoom", uint8_t{0});
            bytes += readSetting(c, kModule, "UID", "").size();
        }
        // The sum is kept alive so the reads in the loop are not dropped.
        benchmark::DoNotOptimize(rooms + bytes);
    }
    // Items are contacts visited, so the reported rate is per contact, not per walk.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WalkContactsReadingTwoSettings)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindContactByIndexedSetting(benchmark::State& state) {
    runtime::testing::InMemoryProfile profile;
    for (int i = 0; i < 10000; ++i) {
        writeSetting(addContact(kModule, false), kModule, "UID", std::to_string(100000000 + i));
    }
    for (auto _ : state) {
        // "100005000" is the UID written for i = 5000, the middle of the 10,000 contacts.
        benchmark::DoNotOptimize(findContactsBySetting(kModule, "UID", "100005000"));
    }
}
BENCHMARK(BM_FindContactByIndexedSetting);

}  // namespace
