// The outbox empties itself when its account comes online: after its first
// poll round (in which what the service has already leaves it), in order, one
// at a time, each entry once per session; driven by status acknowledgements,
// the end of that round as the test tells it (or its log lines), a scheduler
// the test runs and a stand-in for the account that records what it was handed.
#include <gtest/gtest.h>

#include <sstream>

#include "app/core/core_events.h"
#include "app/core/outbox_sender.h"
#include "app/terminal/event_lines.h"
#include "host/acks.h"
#include "line_collector.h"
#include "manual_scheduler.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_host.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kModule = "Q1";

class OutboxSenderTest : public ::testing::Test {
  protected:
    OutboxSenderTest() { outbox.open({}); }

    int keep(std::string text, bool unanswered = false, std::string module = kModule) {
        app::OutboxEntry entry{0,          std::move(module),
                               7,          std::move(text),
                               1700000000, unanswered ? "no connection" : "You are offline",
                               unanswered, {},
                               false};
        return outbox.add(std::move(entry)).number;
    }
    void status(int to, const char* module = kModule) {
        reportAck(module, 0, AckType::Status, AckResult::Success, 0, int64_t{to});
    }
    // The account's first poll round is over; what it hands on runs.
    void roundOver(const char* module = kModule) {
        sender.firstRoundOver(module);
        clock.advance(milliseconds(0));
    }
    // The account's answer to the send in flight.
    void sent() { ASSERT_TRUE(outbox.sendSucceeded(handed.back().number)); }
    void failsAgain(const std::string& reason, bool unanswered = false) {
        ASSERT_TRUE(outbox.sendFailed(handed.back().number, reason, unanswered));
    }
    std::vector<std::string> handedTexts() const {
        std::vector<std::string> texts;
        for (const app::OutboxEntry& e : handed)
            texts.push_back(e.text);
        return texts;
    }

    runtime::testing::TestHost host;
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    std::vector<std::string> problems;
    app::Outbox outbox{[this](const std::string& p) { problems.push_back(p); }};
    ManualScheduler clock;
    std::vector<app::OutboxEntry> handed;
    app::CoreEvents faces;
    app::EventLines lines{console, faces};
    app::OutboxSender sender{outbox, faces, clock,
                             [this](const app::OutboxEntry& entry) { handed.push_back(entry); }};
};

TEST_F(OutboxSenderTest, EntriesGoInTheirOrderOneAtATimeEachOnce) {
    keep("one");
    keep("two");
    keep("elsewhere", false, "Q2");
    keep("three");
    status(kStatusOnline);
    EXPECT_TRUE(out.contains("[Q1] outbox: 3 messages to send after the first poll round"));
    clock.advance(seconds(600));
    EXPECT_TRUE(handed.empty()) << "the account's rooms open in its first round, however long";
    roundOver();
    EXPECT_EQ(handedTexts(), std::vector<std::string>{"one"}) << "the next waits for the outcome";
    EXPECT_TRUE(handed.back().sending);
    sent();
    clock.advance(milliseconds(0));
    failsAgain("The message was not sent: bad gateway");  // stays, not tried again now
    clock.advance(milliseconds(0));
    sent();
    clock.advance(seconds(600));
    EXPECT_EQ(handedTexts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(sender.busy());
    ASSERT_EQ(outbox.entries().size(), 2u);
    EXPECT_EQ(outbox.entries()[0].text, "two");
    EXPECT_FALSE(outbox.entries()[0].sending);

    // Next session: what is left goes once more.
    status(kStatusOffline);
    status(kStatusOnline);
    roundOver();
    EXPECT_EQ(handedTexts().back(), "two");
    EXPECT_EQ(handed.size(), 4u);
}

TEST_F(OutboxSenderTest, WhatTheServiceMayHaveWaitsOneRoundForItsEcho) {
    keep("plain");
    keep("answer lost", true);
    keep("after");
    status(kStatusOnline);
    EXPECT_TRUE(
        out.contains("[Q1] outbox: 3 messages to send after the first poll round, which "
                     "shows whether the service has #2 already"));
    clock.advance(seconds(600));
    EXPECT_TRUE(handed.empty()) << "nothing before the round, to keep the order";
    EXPECT_TRUE(sender.waitsForRound(kModule));
    // The round brings the echo: that entry leaves and is never sent.
    ASSERT_TRUE(outbox.takeArrived(7, "answer lost"));
    roundOver();
    sent();
    clock.advance(milliseconds(0));
    sent();
    clock.advance(seconds(600));
    EXPECT_EQ(handedTexts(), (std::vector<std::string>{"plain", "after"}));
    EXPECT_TRUE(outbox.entries().empty());
}

TEST_F(OutboxSenderTest, WithoutItsEchoAnEntryIsSentAfterTheRound) {
    keep("answer lost", true);
    status(kStatusOnline);
    roundOver();
    EXPECT_EQ(handedTexts(), std::vector<std::string>{"answer lost"});
    sent();
    EXPECT_TRUE(outbox.entries().empty());
}

TEST_F(OutboxSenderTest, GoingOfflineStopsTheRestUntilTheNextSession) {
    keep("one");
    keep("two");
    keep("lost", true);
    status(kStatusOnline);
    status(kStatusOffline);  // before the round is over
    roundOver();             // told late: that session is gone
    clock.advance(seconds(600));
    EXPECT_TRUE(handed.empty());
    EXPECT_FALSE(sender.busy());

    // Told for a session that ended before what it handed on ran.
    status(kStatusOnline);
    sender.firstRoundOver(kModule);
    status(kStatusOffline);
    status(kStatusOnline);
    clock.advance(milliseconds(0));
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(sender.waitsForRound(kModule));
    status(kStatusOffline);

    status(kStatusOnline);
    roundOver();
    ASSERT_EQ(handedTexts(), std::vector<std::string>{"one"});
    // The session ends while "one" is out; its outcome never comes.
    status(kStatusOffline);
    status(kStatusOnline);
    EXPECT_TRUE(out.contains("whether the service has #1 already"))
        << "an entry whose outcome is unknown waits for its echo";
    roundOver();
    EXPECT_EQ(handedTexts(), (std::vector<std::string>{"one", "one"}));
}

TEST_F(OutboxSenderTest, AnEntryBeingSentByResendIsNotSentTwice) {
    keep("lost", true);
    keep("two");
    status(kStatusOnline);
    ASSERT_TRUE(outbox.beginSending(2));  // 'resend 2' during the echo round
    roundOver();
    EXPECT_EQ(handedTexts(), std::vector<std::string>{"lost"});
    sent();
    clock.advance(seconds(600));
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(OutboxSenderTest, ADiscardedEntryIsNeverSentAndOneInFlightIsNotDiscarded) {
    using Outcome = app::Outbox::Discard::Outcome;
    keep("one");
    keep("dropped while waiting");
    keep("three");
    status(kStatusOnline);
    EXPECT_EQ(sender.discard(2).outcome, Outcome::Discarded);
    EXPECT_TRUE(out.contains("[Q1] outbox #2 was discarded; it is not sent"));
    roundOver();
    ASSERT_EQ(handedTexts(), std::vector<std::string>{"one"});
    // In flight: its outcome decides, not the discard.
    EXPECT_EQ(sender.discard(1).outcome, Outcome::BeingSent);
    EXPECT_FALSE(out.contains("outbox #1 was discarded"));
    sent();
    clock.advance(milliseconds(0));
    EXPECT_EQ(sender.discard(1).outcome, Outcome::NotThere);
    ASSERT_EQ(handedTexts(), (std::vector<std::string>{"one", "three"}));
    sent();
    clock.advance(seconds(600));
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_FALSE(sender.busy());
    EXPECT_TRUE(outbox.entries().empty());
}

TEST_F(OutboxSenderTest, APhotoTheServiceMayHaveIsLeftToResend) {
    app::OutboxEntry photo{0,    kModule,           7,    "caption", 1700000000, "no connection",
                           true, "/home/u/cat.jpg", false};
    outbox.add(photo);
    keep("text");
    status(kStatusOnline);
    roundOver();
    EXPECT_EQ(handedTexts(), std::vector<std::string>{"text"});
    sent();
    clock.advance(seconds(600));
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(outbox.entries().size(), 1u);
}

// The account's own log tells when its first round is over: the worker thread
// that read the friends list logs the next round's first request.
TEST_F(OutboxSenderTest, TheLogTellsWhenTheFirstRoundIsOver) {
    const std::string list = "HTTP GET https://api.quorvel.example/api/messagesV2/getList -> ";
    keep("answer lost", true);
    status(kStatusOnline);
    runtime::log::write(kModule, "3 friends");
    runtime::log::write("net", list + "200, 812 bytes");
    runtime::log::write("net",
                        "HTTP GET https://api.quorvel.example/api/users/getInfo -> 200, 90 bytes");
    clock.advance(seconds(600));
    EXPECT_TRUE(handed.empty()) << "the round is not over before the next one begins";
    runtime::log::write("net", list + "200, 812 bytes");
    clock.advance(milliseconds(0));
    EXPECT_EQ(handedTexts(), std::vector<std::string>{"answer lost"});
}

}  // namespace
