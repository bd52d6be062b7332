// A long-lived profile: a history of many messages over many conversations,
// built through the store's own calls, then paged, counted and searched; the
// cost of the search index on delivery and on disk, and of building it for
// an existing profile.
//
// The size is a parameter: HISTORY_BENCH_MESSAGES (default 100,000; the
// figures in bench/README.md are for 1,000,000). One conversation holds a
// tenth of the messages, one holds 1,000, the rest share what is left over
// 998 more conversations. The profile is built once per run, in a folder
// removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_history.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/history_pages.h"
#include "runtime/store/history_search.h"
#include "runtime/store/profile.h"
#include "runtime/store/profile_upgrade.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

constexpr const char* kModule = "bench";
constexpr int kConversations = 1000;
constexpr int kSmall = 1000;
constexpr std::size_t kPage = 20;
// In about one message in 100,000: a first page of search results reaches
// far back.
constexpr const char* kRareWord = "zanzibar";
// In every third message: the first page is right at the newest end.
constexpr const char* kCommonWord = "hello";

double ThreadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double WallMicros() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
           1e3;
}

uint64_t Messages() {
    const char* text = std::getenv("HISTORY_BENCH_MESSAGES");
    const uint64_t n = text != nullptr ? std::strtoull(text, nullptr, 10) : 100000;
    return std::max<uint64_t>(n, 20000);
}

// Eight words of a 2,000-word vocabulary, some accented.
class TextMaker {
  public:
    std::string make(uint64_t n) {
        std::string text;
        for (int w = 0; w < 8; ++w) {
            const uint32_t word = pick_(random_);
            text += (w ? " " : "") + std::string(word % 7 == 0 ? "café" : "word") +
                    std::to_string(word);
        }
        if (n % 3 == 0)
            text += std::string(" ") + kCommonWord;
        if (n % 100000 == 77)
            text += std::string(" ") + kRareWord;
        return text;
    }

  private:
    std::mt19937 random_{42};
    std::uniform_int_distribution<uint32_t> pick_{0, 1999};
};

// Message n of the history: a fifth are the user's own; the rest arrive unread.
MEVENT Receive(MCONTACT contact, uint32_t time, const std::string& text, uint64_t n) {
    return bench::storeMessage(contact, time, text, n, n % 5 == 0);
}

// Which conversation each next message goes to: interleaved as they would
// arrive, each conversation in turn taking its share of a round until it has
// all it holds; the big one gets a larger share every round.
class Arrivals {
  public:
    Arrivals(std::vector<uint64_t> holds, uint64_t bigShare)
        : left_(std::move(holds)), bigShare_(bigShare) {}
    // The conversation of the next message; call it no more often than
    // there are messages in all.
    std::size_t next() {
        for (;;) {
            const uint64_t share = current_ == 0 ? bigShare_ : 1;
            if (taken_ < share && left_[current_] > 0) {
                ++taken_;
                --left_[current_];
                return current_;
            }
            current_ = (current_ + 1) % left_.size();
            taken_ = 0;
        }
    }

  private:
    std::vector<uint64_t> left_;
    uint64_t bigShare_;
    std::size_t current_ = 0;
    uint64_t taken_ = 0;
};

uint64_t FileBytes(const std::filesystem::path& folder) {
    uint64_t bytes = 0;
    for (const char* name : {"profile.db", "profile.db-wal"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(folder / name, ec);
        if (!ec)
            bytes += size;
    }
    return bytes;
}

void Exec(const std::filesystem::path& file, const char* sql) {
    sqlite3* raw = nullptr;
    sqlite3_open(file.string().c_str(), &raw);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Takes the search index out of a closed profile, as before it existed.
constexpr const char* kDropIndex =
    "DROP TRIGGER event_search_message_removed; DROP TRIGGER event_search_message_changed; "
    "DROP TRIGGER event_search_file_removed; DROP TRIGGER event_search_file_changed; "
    "DROP TABLE event_search; DROP VIEW event_texts; DROP INDEX events_unread; "
    "DROP TABLE search_state;";

// The profile, built once for every benchmark of the run.
struct Profile {
    Profile() {
        const uint64_t total = Messages();
        const uint64_t big = total / 10;
        const uint64_t rest = total - big - kSmall;
        runtime::openProfile(folder.path());
        for (int c = 0; c < kConversations; ++c)
            contacts.push_back(addContact(kModule, false));
        bigContact = contacts[0];
        smallContact = contacts[1];
        // Interleaved as they would arrive: each message goes to a
        // conversation picked in proportion to its size, times grow.
        TextMaker texts;
        std::vector<uint64_t> holds(kConversations, rest / (kConversations - 2));
        holds[0] = big;
        holds[1] = kSmall;
        holds[2] += rest % (kConversations - 2);
        Arrivals arrivals(std::move(holds), big / 900 + 1);
        const double start = ThreadCpuMicros();
        bench::storeHistory(total, [&](uint64_t n) {
            return bench::HistoryMessage{contacts[arrivals.next()], texts.make(n), n % 5 == 0};
        });
        buildCpuS = (ThreadCpuMicros() - start) / 1e6;
        runtime::closeProfile();
        withIndexBytes = FileBytes(folder.path());

        // A copy without the index: its size, and the migration that builds
        // the index again.
        for (const char* name : {"profile.db", "profile.db-wal", "profile.key"}) {
            std::error_code absent;  // no log left after a clean close
            std::filesystem::copy_file(folder.path() / name, bare.path() / name, absent);
        }
        Exec(bare.path() / "profile.db", kDropIndex);
        Exec(bare.path() / "profile.db", "PRAGMA user_version = 1; VACUUM;");
        withoutIndexBytes = FileBytes(bare.path());
        uint64_t told = 0;
        runtime::setProfileUpgradeProgress([&](const runtime::UpgradeProgress&) { ++told; });
        const double wall = WallMicros(), cpu = ThreadCpuMicros();
        runtime::openProfile(bare.path());
        migrationWallS = (WallMicros() - wall) / 1e6;
        migrationCpuS = (ThreadCpuMicros() - cpu) / 1e6;
        runtime::setProfileUpgradeProgress(nullptr);
        progressCalls = told;
        runtime::closeProfile();
        runtime::openProfile(folder.path());
    }
    ~Profile() { runtime::closeProfile(); }

    runtime::testing::TempProfileFolder folder, bare;
    std::vector<MCONTACT> contacts;
    MCONTACT bigContact = 0, smallContact = 0;
    double buildCpuS = 0, migrationWallS = 0, migrationCpuS = 0;
    uint64_t withIndexBytes = 0, withoutIndexBytes = 0, progressCalls = 0;
};

Profile& TheProfile() {
    static Profile profile;
    return profile;
}

// The median of `reps` runs of f, µs of wall time (reads are single-threaded
// and do not sleep).
template <class F>
double MedianMicros(int reps, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const double start = WallMicros();
        f();
        times.push_back(WallMicros() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_ProfileBuilt(benchmark::State& state) {
    Profile& profile = TheProfile();
    for (auto _ : state) {
    }
    state.counters["messages"] = static_cast<double>(Messages());
    state.counters["build_cpu_s"] = profile.buildCpuS;
    state.counters["mib_with_index"] = static_cast<double>(profile.withIndexBytes) / (1 << 20);
    state.counters["mib_without_index"] =
        static_cast<double>(profile.withoutIndexBytes) / (1 << 20);
    state.counters["size_ratio"] = static_cast<double>(profile.withIndexBytes) /
                                   static_cast<double>(profile.withoutIndexBytes);
    state.counters["migration_wall_s"] = profile.migrationWallS;
    state.counters["migration_cpu_s"] = profile.migrationCpuS;
    state.counters["progress_calls"] = static_cast<double>(profile.progressCalls);
}
BENCHMARK(BM_ProfileBuilt)->Iterations(1);

// The newest page and a page from the middle of the big conversation against
// the same in the small one, side by side; medians of 200 reads each.
void BM_Pages(benchmark::State& state) {
    Profile& profile = TheProfile();
    auto middleOf = [](MCONTACT contact) {
        // A position from the middle: found once, outside the clock, by
        // paging back from a count of the events.
        const std::size_t total = runtime::countEventsBefore(contact, runtime::kHistoryEnd).events;
        auto page = runtime::readNewestPage(contact, 1);
        std::size_t at = total - 1;
        runtime::HistoryPosition position = runtime::positionOf(page.events.front());
        while (at > total / 2) {
            const std::size_t step = std::min<std::size_t>(at - total / 2, 5000);
            page = runtime::readPageBefore(contact, position, step);
            position = runtime::positionOf(page.events.front());
            at -= page.events.size();
        }
        return position;
    };
    const auto bigMiddle = middleOf(profile.bigContact);
    const auto smallMiddle = middleOf(profile.smallContact);
    double newest[2] = {0, 0}, middle[2] = {0, 0}, counts[2] = {0, 0};
    for (auto _ : state) {
        const MCONTACT who[2] = {profile.bigContact, profile.smallContact};
        const runtime::HistoryPosition mid[2] = {bigMiddle, smallMiddle};
        for (int k = 0; k < 2; ++k) {
            newest[k] = MedianMicros(
                200, [&] { benchmark::DoNotOptimize(runtime::readNewestPage(who[k], kPage)); });
            middle[k] = MedianMicros(200, [&] {
                benchmark::DoNotOptimize(runtime::readPageBefore(who[k], mid[k], kPage));
            });
            counts[k] = MedianMicros(20, [&] {
                benchmark::DoNotOptimize(runtime::countEventsBefore(who[k], runtime::kHistoryEnd));
            });
        }
    }
    state.counters["newest_big_us"] = newest[0];
    state.counters["newest_small_us"] = newest[1];
    state.counters["newest_ratio"] = newest[0] / newest[1];
    state.counters["middle_big_us"] = middle[0];
    state.counters["middle_small_us"] = middle[1];
    state.counters["middle_ratio"] = middle[0] / middle[1];
    state.counters["count_all_big_us"] = counts[0];
    state.counters["count_all_small_us"] = counts[1];
}
BENCHMARK(BM_Pages)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first page (20 hits) of a search for a rare and for a common word,
// over the whole profile; medians of 20 searches.
void BM_Search(benchmark::State& state) {
    TheProfile();
    double rare = 0, common = 0, rareHits = 0;
    for (auto _ : state) {
        runtime::HistorySearch search;
        search.query = kRareWord;
        rare = MedianMicros(20, [&] {
            auto result = runtime::searchHistory(search);
            rareHits = static_cast<double>(result.hits.size());
        });
        search.query = kCommonWord;
        common =
            MedianMicros(20, [&] { benchmark::DoNotOptimize(runtime::searchHistory(search)); });
    }
    state.counters["rare_ms"] = rare / 1000;
    state.counters["rare_hits"] = rareHits;
    state.counters["common_ms"] = common / 1000;
}
BENCHMARK(BM_Search)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU per received message stored, with the search index and without it:
// 1,000 messages over 50 conversations, each 20 followed by the receive mark
// a protocol writes, into a fresh profile on disk; both in each iteration.
double DeliverCpuMicros(const std::filesystem::path& folder, uint64_t& n) {
    runtime::openProfile(folder);
    std::vector<MCONTACT> contacts;
    for (int c = 0; c < 51; ++c)
        contacts.push_back(addContact(kModule, false));
    TextMaker texts;
    // Unmeasured: statements prepared, caches warm.
    Receive(contacts[50], 1, texts.make(n), n);
    ++n;
    writeSetting(contacts[50], kModule, "LastMsgTime", std::string_view("1"));
    const double start = ThreadCpuMicros();
    for (int c = 0; c < 50; ++c) {
        for (int m = 0; m < 20; ++m, ++n)
            Receive(contacts[c], static_cast<uint32_t>(1600000000 + m), texts.make(n), n);
        writeSetting(contacts[c], kModule, "LastMsgTime", std::string_view(std::to_string(n)));
    }
    const double cpu = ThreadCpuMicros() - start;
    runtime::closeProfile();
    return cpu;
}

void BM_DeliveryWithAndWithoutIndex(benchmark::State& state) {
    // Not with the big profile open: one profile at a time.
    Profile& big = TheProfile();
    runtime::closeProfile();
    double with = 0, without = 0;
    uint64_t n = 0;
    for (auto _ : state) {
        runtime::testing::TempProfileFolder a, b;
        runtime::openProfile(b.path());
        runtime::closeProfile();
        // As before the index: no full-text index, no index of unread
        // events; the history's batches find nothing to index.
        Exec(b.path() / "profile.db",
             "DROP TRIGGER event_search_message_removed; DROP TRIGGER "
             "event_search_message_changed; DROP TRIGGER event_search_file_removed; "
             "DROP TRIGGER event_search_file_changed; DROP TABLE event_search; "
             "DROP VIEW event_texts; DROP INDEX events_unread; "
             "CREATE VIEW event_texts AS SELECT 0 AS id, '' AS body, '' AS file_name WHERE 0; "
             "CREATE TABLE event_search(event_search, body, file_name);");
        const double withCpu = DeliverCpuMicros(a.path(), n);
        const double withoutCpu = DeliverCpuMicros(b.path(), n);
        with += withCpu;
        without += withoutCpu;
        state.SetIterationTime((withCpu + withoutCpu) / 1e6);
    }
    runtime::openProfile(big.folder.path());
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["us_per_msg_with_index"] = with / rounds / 1000;
    state.counters["us_per_msg_without_index"] = without / rounds / 1000;
    state.counters["ratio"] = with / without;
}
BENCHMARK(BM_DeliveryWithAndWithoutIndex)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
