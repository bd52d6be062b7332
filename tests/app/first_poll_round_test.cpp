// The end of an account's first poll round, read from the log lines its
// worker thread writes and the requests the runtime logs on that thread;
// another thread's requests (a send, another account) never count.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/first_poll_round.h"

namespace {

// The account whose round is awaited; "Q2" below is another account, whose friends line must not
// start the watch.
constexpr const char* kModule = "Q1";
// Every request line is this prefix followed by an endpoint and its outcome.
const std::string kRequest = "HTTP GET https://api.quorvel.example/api/";
// A list request that got an answer; it is fed after each case's lines to show that a later round
// adds no second notice.
const std::string kList = kRequest + "messagesV2/getList -> ";

// One log entry to feed; otherThread sends it from a new thread, so it is not on the worker's
// thread.
struct Line {
    bool otherThread;
    std::string tag;
    std::string text;
};

// An entry that the worker writes under the given tag, on the test's own thread.
Line worker(std::string tag, std::string text) {
    return {false, std::move(tag), std::move(text)};
}
// A request logged on the test's thread, which here stands for the worker's thread.
Line request(std::string rest) {
    return {false, "net", kRequest + std::move(rest)};
}
// The same request text as request() makes, but marked to be delivered from another thread.
Line elsewhere(std::string rest) {
    return {true, "net", kRequest + std::move(rest)};
}

TEST(FirstPollRound, IsOverWhenTheWorkerStartsTheRoundAfterOneThatReadTheList) {
    struct Case {
        const char* what;
        std::vector<Line> lines;
        int overAt;  // the line after which it is told; -1: never
    };
    const Case cases[] = {
        {"the next round's list request",
         {worker(kModule, "3 friends"), request("messagesV2/getList -> 200, 812 bytes"),
          request("users/getInfo -> 200, 90 bytes"),
          request("messagesV2/getHistory -> 200, 9 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         4},
        {"a next round that reloads the friends first",
         {worker(kModule, "3 friends"), request("messagesV2/getList -> 200, 812 bytes"),
          request("friends/get -> 200, 30 bytes")},
         2},
        {"friends that could not be read",
         {worker(kModule, "friends/get failed: -1 no connection"),
          request("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         2},
        {"another thread's requests are not the worker's",
         {worker(kModule, "3 friends"), elsewhere("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes"),
          elsewhere("messagesV2/getList -> 200, 812 bytes"),
          elsewhere("friends/get -> 200, 3 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         5},
        {"a list request without an answer read nothing",
         {worker(kModule, "3 friends"), request("messagesV2/getList -> no reply (timeout)"),
          request("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         3},
        {"an error named instead of the list (then a new login)",
         {worker(kModule, "3 friends"),
          request("messagesV2/getList -> 200, 60 bytes"),
          worker(kModule, "api/messagesV2/getList failed: 102 session expired"),
          worker(kModule, "session expired, logging in again"),
          {false, "net", "HTTP POST https://api.quorvel.example/ (credentials) -> 200, 80 bytes"},
          request("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         6},
        {"no friends line yet: the worker is not known",
         {request("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         -1},
        {"another account's friends",
         {worker("Q2", "3 friends"), request("messagesV2/getList -> 200, 812 bytes"),
          request("messagesV2/getList -> 200, 812 bytes")},
         -1},
    };
    // Each case gets a new watcher that awaits only kModule, so no state carries over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> told;
        app::FirstPollRound rounds([&told](const std::string& module) { told.push_back(module); });
        rounds.await(kModule);
        // Every entry carries the same default time point, so in these cases only the order and
        // the thread of the entries vary.
        const auto t0 = std::chrono::system_clock::time_point{};
        int overAt = -1;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const Line& line = c.lines[i];
            const runtime::log::Entry entry{t0, line.tag, line.text};
            // The other thread is joined before the next line, so the entries still arrive in the
            // listed order.
            if (line.otherThread)
                std::thread([&] { rounds.onLogEntry(entry); }).join();
            else
                rounds.onLogEntry(entry);
            // Keeps the index of the first line after which the callback had fired; it stays -1 if
            // the callback never fired.
            if (overAt < 0 && !told.empty())
                overAt = static_cast<int>(i);
        }
        EXPECT_EQ(overAt, c.overAt);
        // Told once, and only for the account.
        EXPECT_EQ(told,
                  (c.overAt < 0 ? std::vector<std::string>{} : std::vector<std::string>{kModule}));
        // A later round tells nothing more.
        rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
        EXPECT_LE(told.size(), 1u);
    }
}

// Forgetting drops the watch part way through a round, and awaiting again starts from nothing:
// list lines that come before a new friends line are not counted.
TEST(FirstPollRound, AnAccountGoneOfflineIsNoLongerWatched) {
    std::vector<std::string> told;
    app::FirstPollRound rounds([&told](const std::string& module) { told.push_back(module); });
    const auto t0 = std::chrono::system_clock::time_point{};
    rounds.await(kModule);
    rounds.onLogEntry({t0, kModule, "3 friends"});
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    // Without this, the list line after it would start the second round and tell.
    rounds.forget(kModule);
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    EXPECT_TRUE(told.empty());

    // Online again: the watch starts over from the friends list.
    rounds.await(kModule);
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    EXPECT_TRUE(told.empty());
    // Only a new friends line makes the worker known again; the read-then-next-round pair after it
    // tells once.
    rounds.onLogEntry({t0, kModule, "3 friends"});
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    rounds.onLogEntry({t0, "net", kList + "200, 812 bytes"});
    EXPECT_EQ(told, std::vector<std::string>{kModule});
}

}  // namespace
