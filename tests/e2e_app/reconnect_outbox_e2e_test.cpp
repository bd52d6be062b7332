// An account that drops comes back by itself, and a message that could not
// be sent stays in sight and goes again once the account is back: veltrana driven through standard
// input against quorvel-sim, whose faults make the service silent, refuse a login or lose an
// answer. Waits are for expected lines; the bounds only guard against a hang. The first reconnect
// delay is 1 s here (5 s for a user), so that the growing delays show as "1 s", "2 s".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/program/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/e2e_app/sim_control.h"
#include "tests/support/demo_account.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;

class ReconnectOutboxE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(simFolder);
        service = std::make_unique<app::DemoService>(
            kSimProgram, simFolder, std::vector<std::string>{"--reply-delay-ms", "0"});
        control = std::make_unique<SimControl>(service->ready());
    }

    std::unique_ptr<DrivenProcess> startVeltrana() {
        return std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string(),
                                                       "--reconnect-delay-ms", "1000"});
    }

    // Account Q1 of the demo user, online.
    void goOnlineAsDana(DrivenProcess& app) {
        ::goOnlineAsDana(app, service->ready());
        expectLine(app, "[Q1] 5 friends, 3 online", 0);
    }

    // The user id a member line of 'members' shows for `name`.
    std::string uidOf(DrivenProcess& app, const std::string& name) {
        const std::size_t at = command(app, "members \"Weekend hike\"", "  " + name + "  (");
        const std::string line = app.lines()[at];
        const std::size_t open = line.find("  (") + 3;
        return line.substr(open, line.find(')', open) - open);
    }

    void silence() {
        control->post("faults", {{"path", "*"}, {"kind", "drop"}, {"count", 1000000}});
    }

    static std::size_t countFrom(const DrivenProcess& app, std::size_t from,
                                 std::string_view text) {
        const std::vector<std::string> lines = app.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
            [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    runtime::testing::TempProfileFolder temp;
    fs::path simFolder = temp.path() / "sim";
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<app::DemoService> service;
    std::unique_ptr<SimControl> control;
};

TEST_F(ReconnectOutboxE2E, ADroppedAccountComesBackAndFailedSendsWaitInTheOutbox) {
    auto app = startVeltrana();
    goOnlineAsDana(*app);
    const std::string me = uidOf(*app, "Me");
    const std::string ana = uidOf(*app, "Ana Lima");

    // The service goes silent. Each failed send makes the account poll at
    // once, so the unanswered rounds that take it offline come sooner.
    std::size_t from = app->lineCount();
    silence();
    command(*app, "send Elliot lost in the silence",
            "to Elliot Reyes: failed: The message was not sent: no connection (kept in the "
            "outbox as #1; 'resend 1' sends it again)");
    command(*app, "send Elliot still silent", "(kept in the outbox as #2;");
    // The drop says why on its status line.
    expectLine(*app, "[Q1] status: offline (no answer from the service for ", from);
    expectLine(*app, "[Q1] reconnecting in 1 s", from);
    // Meanwhile a friend writes.
    control->post("messages", {{"author", ana}, {"peer", me}, {"text", "Written while away"}});
    // The network is still down at the next login: a longer wait.
    expectLine(*app, "[Q1] login failed: no connection to the service", from);
    expectLine(*app, "[Q1] reconnecting in 2 s", from);

    // The service answers again: online by itself, and the message is there once.
    control->remove("faults");
    const std::size_t back = expectLine(*app, "[Q1] status: online", from);
    expectLine(*app, "Ana Lima: Written while away", back);

    // Both failed sends may have reached the service: one poll round for
    // their echo, then they go again by themselves, in order, each once.
    expectLine(*app,
               "[Q1] outbox: 2 messages to send after the first poll round, which shows whether "
               "the service has #1 already",
               back);
    const std::size_t first = expectLine(*app, "[Q1] outbox #1 was sent; it left the outbox", back);
    expectLine(*app, "[Q1] outbox #2 was sent; it left the outbox", first);
    expectLine(*app, "Elliot Reyes: You said: \"lost in the silence\"", back);
    expectLine(*app, "Elliot Reyes: You said: \"still silent\"", back);
    command(*app, "outbox", "the outbox is empty");
    EXPECT_EQ(countFrom(*app, back, "You said: \"lost in the silence\""), 1u);

    // A send the service refuses is listed with contact, time and reason;
    // sent again at once by hand, it keeps its number while it fails.
    control->post("faults",
                  {{"path", "api/messagesV2/send"}, {"kind", "bad_gateway"}, {"count", 2}});
    from = app->lineCount();
    command(*app, "send Elliot refused twice",
            "to Elliot Reyes: failed: The message was not sent: ");
    expectLine(*app, "(kept in the outbox as #3; 'resend 3' sends it again)", from);
    std::size_t listed = command(*app, "outbox", "[Q1] to Elliot Reyes: refused twice");
    EXPECT_NE(app->lines()[listed].find("#3  "), std::string::npos) << app->lines()[listed];
    expectLine(*app, "; sent again when [Q1] comes online, after its first poll round", listed);
    from = app->lineCount();
    command(*app, "resend 3", "outbox #3: sending again");
    expectLine(*app, "(outbox #3 stays; it is sent again when [Q1] comes online, or by 'resend 3')",
               from);
    from = app->lineCount();
    command(*app, "resend #3", "outbox #3: sending again");
    expectLine(*app, "[Q1] outbox #3 was sent; it left the outbox", from);
    expectLine(*app, "You said: \"refused twice\"", from);  // as a text or a photo's caption
    command(*app, "resend 3", "error: no message 3 in the outbox");

    command(*app, "history Ana", "Ana Lima: Written while away");
    EXPECT_EQ(countFrom(*app, 0, "Ana Lima: Written while away"), 2u)
        << "once as it arrived, once in the history";

    // Offline by hand: no retry.
    const std::size_t byHand = command(*app, "offline Q1", "[Q1] status: offline");
    command(*app, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    command(*app, "send Elliot typed while offline", "(kept in the outbox as #4;");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
    EXPECT_EQ(countFrom(*app, byHand, "reconnecting"), 0u);

    // The outbox survives a restart; with the account offline nothing is sent.
    auto again = startVeltrana();
    command(*again, "outbox", "[Q1] to Elliot Reyes: typed while offline");
    command(*again, "resend 4",
            "error: outbox #4: [Q1] is offline; it stays in the outbox and is sent when the "
            "account comes online");
    command(*again, "outbox", "#4  ");

    // Discarding asks first; kept, it stays, discarded, it is gone for good.
    command(*again, "discard 4",
            "[Q1] outbox #4 to Elliot Reyes: discard \"typed while offline\"? It is not sent "
            "then. [y/n]");
    command(*again, "n", "outbox #4 kept");
    command(*again, "outbox", "#4  ");
    command(*again, "discard #4", "[y/n]");
    std::size_t asked = command(*again, "y", "[Q1] outbox #4 was discarded; it is not sent");
    EXPECT_EQ(countFrom(*again, asked, "outbox #4"), 1u) << "one line";
    command(*again, "outbox", "the outbox is empty");
    command(*again, "discard 4", "error: no message 4 in the outbox (see 'outbox')");
    command(*again, "discard four", "error: no message four in the outbox");
    again->send("quit");
    EXPECT_EQ(again->waitForExit(), 0);

    // Gone from the file: online again, nothing is sent.
    auto third = startVeltrana();
    command(*third, "outbox", "the outbox is empty");
    third->send("quit");
    EXPECT_EQ(third->waitForExit(), 0);
}

TEST_F(ReconnectOutboxE2E, NoRetryAfterARefusedLogin) {
    auto app = startVeltrana();
    goOnlineAsDana(*app);
    const std::string me = uidOf(*app, "Me");

    // A drop, and at the retry the service wants a confirmation the user
    // declines: refused, so no further retry.
    std::size_t from = app->lineCount();
    silence();
    command(*app, "send Elliot anyone?", "failed: The message was not sent: no connection");
    expectLine(*app, "[Q1] status: offline", from);
    control->post("verification", {{"uid", me}, {"required", true}});
    expectLine(*app, "[Q1] reconnecting in", from);
    control->remove("faults");
    expectLine(*app, "[y/n]", from);                                    // the confirmation question
    expectLine(*app, "[Q1] Quorvel asks to confirm this login", from);  // the account's box
    const std::size_t refused = command(*app, "n", "[Q1] login failed: refused by the service");
    expectLine(*app, "[Q1] not reconnecting: the login was refused", refused);
    command(*app, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);

    EXPECT_EQ(countFrom(*app, refused, "reconnecting in"), 0u);
}

// Typed together, "online" reaches the account while the session "offline"
// ends is still on its way out; it is carried out once that session ended.
TEST_F(ReconnectOutboxE2E, OnlineTypedRightAfterOfflineLeavesTheAccountOnline) {
    auto app = startVeltrana();
    goOnlineAsDana(*app);
    const std::size_t from = app->lineCount();
    app->send("offline Q1");
    app->send("online Q1");
    const std::size_t ended = expectLine(*app, "[Q1] status: offline", from);
    expectLine(*app, "[Q1] status: online", ended);
    command(*app, "accounts", "Q1  \"Dana\"  Quorvel  online");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

TEST_F(ReconnectOutboxE2E, AMessageWhoseAnswerWasLostLeavesTheOutboxWhenItShowsUp) {
    auto app = startVeltrana();
    goOnlineAsDana(*app);
    control->post("faults",
                  {{"path", "api/messagesV2/send"}, {"kind", "answer_lost"}, {"count", 1}});
    const std::size_t from = app->lineCount();
    const std::size_t failed = command(*app, "send Elliot did this arrive",
                                       "failed: The message was not sent: no connection");
    // Usually the failure comes first and the next poll brings the message;
    // a poll that is quicker than the failure keeps it out of the outbox.
    if (app->lines()[failed].find("(kept in the outbox as #1") != std::string::npos) {
        expectLine(*app, "[Q1] outbox #1 reached the service after all; it left the outbox", from);
    } else {
        EXPECT_NE(app->lines()[failed].find("(but the service has it"), std::string::npos)
            << app->lines()[failed];
    }
    expectLine(*app, "Elliot Reyes: You said: \"did this arrive\"", from);
    command(*app, "outbox", "the outbox is empty");
    const std::size_t shown = command(*app, "history Elliot", "me: did this arrive");
    EXPECT_EQ(countFrom(*app, shown, "me: did this arrive"), 1u);
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

}  // namespace
