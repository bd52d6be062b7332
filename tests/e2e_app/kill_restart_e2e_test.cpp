// veltrana killed with SIGKILL in the middle of a poll round or of a send,
// then started again on the same profile: every message of the service is in
// the history exactly once, in order, the user's own marked as own, nothing
// of a chat room lost. The kill points are picked by counting the live lines
// of stored events (a kill lands after at least that many were stored), with
// fixed seeds, and one lands while the service holds back the answer to a
// fetch it has carried out (marking the messages read); a send is killed while the service holds
// it, right after it was confirmed, and right after it was typed. Waits are for expected lines; the
// bounds only guard against a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/program/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/conversations.h"
#include "sim/image.h"
#include "sim/server.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;
using quorvel_sim::PostSpec;

constexpr std::chrono::minutes kHeld{5};  // until released
constexpr std::chrono::seconds kGuard{60};

// One conversation as the history command shows it: "who: text" per event.
struct Shown {
    std::vector<std::string> texts;
    std::vector<bool> own;
};

class KillRestartE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ann = sim->state().addUser({"", {"ann"}, "pw-ann", "Ann", "Lee", "web"});
        pia = sim->state().addUser({"", {"pia"}, "pw", "Pia", "Photo", "web"});
        bob = sim->state().addUser({"", {"bob"}, "pw", "Bob", "Stone", "web"});
        sim->state().addFriendship(ann, pia);
        sim->state().addFriendship(ann, bob);
        room = sim->state().createGroupChat(bob, "Night shift", {ann});
        post(pia, "", "hello");
        post(bob, room, "welcome");
    }

    void post(const std::string& author, const std::string& chat, const std::string& text,
              const std::string& peer = {}) {
        PostSpec spec;
        spec.author = author;
        if (!chat.empty())
            spec.chatId = chat;
        else
            spec.peer = peer.empty() ? (author == ann ? pia : ann) : peer;
        spec.text = text;
        sim->state().post(spec);
    }

    std::unique_ptr<DrivenProcess> start() {
        return std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string()});
    }
    // The first start: the service, the account, online; the first messages.
    void setUpProfile() {
        auto app = start();
        command(*app, "network ca-bundle " + sim->caFile(), "ca-bundle: /");
        command(*app, "network connect-to " + app::simConnectTo(sim->port()), "connect-to: ");
        command(*app, "account add Q1 Ann", "[Q1] account added");
        command(*app, "account edit Q1", "Login (e-mail, phone or user name):");
        app->send("ann");
        app->send("pw-ann");
        command(*app, "y", "settings saved");
        // Each start below takes the account online itself.
        command(*app, "autoonline Q1 off", "[Q1] autoonline: off");
        const std::size_t from = command(*app, "online Q1", "[Q1] status: online");
        expectLine(*app, "Pia Photo: hello", from);
        expectLine(*app, "Night shift / Bob Stone: welcome", from);
        quit(*app);
    }
    // Polls every 5 s (the shortest), so that the outbox's first round is short.
    static void pollOften(DrivenProcess& app) {
        command(app, "account options Q1", "--- options: Network / Ann");
        app.send("");
        app.send("");
        app.send("5");
        command(app, "y", "settings saved");
    }
    // The user's own messages of a conversation on the service.
    std::vector<quorvel_sim::MessageView> ownOnService(const std::string& conversation) {
        std::vector<quorvel_sim::MessageView> own;
        for (const auto& message : sim->state().messages(ann, conversation)) {
            if (message.authorId == ann && message.type != "SYSTEM")
                own.push_back(message);
        }
        return own;
    }
    std::unique_ptr<DrivenProcess> startOnline(std::size_t* from = nullptr) {
        auto app = start();
        const std::size_t at = command(*app, "online Q1", "[Q1] status: online");
        if (from)
            *from = at;
        return app;
    }
    static void quit(DrivenProcess& app) {
        app.send("quit");
        EXPECT_EQ(app.waitForExit(), 0);
    }

    // Waits for the n-th line holding text after from; false if it never came.
    static bool awaitNth(DrivenProcess& app, std::string_view text, std::size_t n,
                         std::size_t from) {
        for (std::size_t seen = 0; seen < n; ++seen) {
            const auto at = app.waitFor(text, from, kGuard);
            if (!at)
                return false;
            from = *at + 1;
        }
        return true;
    }

    // The history of a contact or room, read up to the line holding last.
    Shown history(DrivenProcess& app, const std::string& name, const std::string& last) {
        const std::size_t from = app.lineCount();
        app.send("history \"" + name + "\" 1000");  // every message on one page
        const std::size_t to = expectLine(app, last, from, "history " + name);
        const std::vector<std::string> lines = app.lines();
        Shown shown;
        for (std::size_t i = from; i <= to && i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const auto who = line.find("] ");
            const auto colon = line.find(": ", who == std::string::npos ? 0 : who);
            // Account lines ("[Q1] ...") are not events.
            if (line.empty() || line[0] != '[' || line.starts_with("[Q1]") ||
                who == std::string::npos || colon == std::string::npos)
                continue;
            const std::string speaker = line.substr(who + 2, colon - who - 2);
            shown.texts.push_back(line.substr(colon + 2));
            shown.own.push_back(speaker == "me" || speaker.ends_with(" / me"));
        }
        return shown;
    }

    // Compares what veltrana shows with what the service holds, in order.
    void expectSameAsService(DrivenProcess& app, const std::string& name,
                             const std::string& conversation) {
        std::vector<std::string> texts;
        std::vector<bool> own;
        for (const auto& message : sim->state().messages(ann, conversation)) {
            if (message.type == "SYSTEM")
                continue;
            texts.push_back(message.text);
            own.push_back(message.authorId == ann);
        }
        ASSERT_FALSE(texts.empty());
        const Shown shown = history(app, name, texts.back());
        EXPECT_EQ(shown.texts, texts) << name;
        EXPECT_EQ(shown.own, own) << name;
        checked += texts.size();
    }

    runtime::testing::TempProfileFolder temp;
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<quorvel_sim::Server> sim = quorvel_sim::Server::start({});
    std::string ann;
    std::string pia;
    std::string bob;
    std::string room;
    std::size_t checked = 0;
};

TEST_F(KillRestartE2E, KilledWhileMessagesAreStoredLosesAndRepeatsNothing) {
    setUpProfile();
    std::size_t killPoints = 0;
    // Seeds 1 to 6 kill while messages are stored; seed 7 while the service,
    // having carried out the stranger's first fetch (and so marked the burst
    // read), holds its answer back.
    for (unsigned seed = 1; seed <= 7; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::string tag = "s" + std::to_string(seed) + ":";
        // A stranger writes for the first time: no contact, no mark yet.
        const std::string stranger = sim->state().addUser({"",
                                                           {"quinn" + std::to_string(seed)},
                                                           "pw",
                                                           "Quinn",
                                                           "Seed" + std::to_string(seed),
                                                           ""});
        const std::string strangerName = "Quinn Seed" + std::to_string(seed);
        // While veltrana is not running: Pia and the room write, Ann writes
        // on another device, then the stranger sends a burst.
        std::size_t shownLive = 0;  // events that print a live line
        for (int i = 0; i < 16; ++i) {
            const std::string text = tag + " " + std::to_string(i);
            switch (random() % 4) {
                case 0:
                    post(ann, "", text + " mine");  // own private: no live line
                    break;
                case 1:
                    post(ann, room, text + " mine in the room");
                    ++shownLive;
                    break;
                case 2:
                    post(bob, room, text + " room");
                    ++shownLive;
                    break;
                default:
                    post(pia, "", text + " pia");
                    ++shownLive;
            }
        }
        constexpr int kBurst = 20;
        for (int i = 0; i < kBurst; ++i)
            post(stranger, "", tag + " new " + std::to_string(i), ann);
        shownLive += kBurst;
        // Odd seeds: any stored event; even ones: early in the stranger's
        // burst, while the rest of it is still being stored.
        const bool inBurst = seed % 2 == 0;
        const std::string countedText = inBurst ? strangerName + ": " + tag : tag;
        const std::size_t killAfter = 1 + random() % (inBurst ? 5 : shownLive);

        const bool heldAnswer = seed == 7;
        if (heldAnswer) {
            // The newest conversation, the stranger's, is fetched first.
            sim->faults().add({.path = "api/batch/execute",
                               .count = 1,
                               .kind = quorvel_sim::FaultKind::Stall,
                               .delay = kHeld});
        }

        std::size_t from = 0;
        auto app = startOnline(&from);
        if (heldAnswer) {
            ASSERT_TRUE(sim->faults().awaitWaiting(1, kGuard)) << "no fetch held";
        } else {
            ASSERT_TRUE(awaitNth(*app, countedText, killAfter, from))
                << "not " << killAfter << " lines";
        }
        app->killNow();
        ++killPoints;
        app.reset();
        sim->faults().release();

        // New words after the kill, so that the next round's end shows.
        post(pia, "", tag + " end pia");
        post(bob, room, tag + " end room");
        post(stranger, "", tag + " end stranger", ann);
        auto again = startOnline(&from);
        for (const char* end : {" end pia", " end room", " end stranger"})
            expectLine(*again, tag + end, from, "online");
        expectSameAsService(*again, "Pia Photo", quorvel_sim::privateConversationId(pia));
        expectSameAsService(*again, "Night shift", room);
        expectSameAsService(*again, strangerName, quorvel_sim::privateConversationId(stranger));
        quit(*again);
        if (HasFatalFailure())
            return;
    }
    std::cout << "kill points: " << killPoints << ", messages checked: " << checked << "\n";
}

TEST_F(KillRestartE2E, KilledWhileSendingNeitherLosesNorDoublesTheMessage) {
    setUpProfile();
    const std::string withPia = quorvel_sim::privateConversationId(pia);
    struct Case {
        const char* name;
        bool heldByService;  // kill while the service holds the send
        const char* killAt;  // or kill once this line shows (empty: at once)
    };
    const Case cases[] = {
        {"held by the service", true, ""},
        {"confirmed", false, "to Pia Photo: sent"},
        {"just typed", false, ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "sent while killed " + std::to_string(++round);
        if (c.heldByService) {
            sim->faults().add({.path = "api/messagesV2/send",
                               .count = 1,
                               .kind = quorvel_sim::FaultKind::Delay,
                               .delay = kHeld});
        }
        // Pia's conversation is fetched in the first round before the send,
        // so that the send's own echo comes only with a later round.
        post(pia, "", "before " + std::to_string(round));
        std::size_t from = 0;
        auto app = startOnline(&from);
        expectLine(*app, "Pia Photo: before " + std::to_string(round), from, "online");
        const std::size_t typed = app->lineCount();
        app->send("send Pia " + text);
        if (c.heldByService)
            ASSERT_TRUE(sim->faults().awaitWaiting(1, kGuard));
        else if (*c.killAt)
            expectLine(*app, c.killAt, typed, "send");
        app->killNow();
        bool confirmed = false;
        for (const std::string& line : app->lines())
            confirmed = confirmed || line.find("to Pia Photo: sent") != std::string::npos;
        app.reset();
        // The held send is carried out after all, as a slow service would.
        sim->faults().release();
        ASSERT_TRUE(sim->faults().awaitDelaysDone(kGuard));

        std::size_t onService = 0;
        for (const auto& message : sim->state().messages(ann, withPia))
            onService += message.text == text ? 1 : 0;
        EXPECT_LE(onService, 1u);
        if (confirmed || c.heldByService) {
            EXPECT_EQ(onService, 1u) << "shown as sent, or carried out, yet not on the service";
        }

        post(pia, "", "answer " + std::to_string(round));
        auto again = startOnline(&from);
        expectLine(*again, "Pia Photo: answer " + std::to_string(round), from, "online");
        expectSameAsService(*again, "Pia Photo", withPia);
        quit(*again);
        if (HasFatalFailure())
            return;
    }
    std::cout << "send kill points: " << std::size(cases) << ", messages checked: " << checked
              << "\n";
}

// Typed while offline, a text to a contact, a text to a room and a photo wait
// in the outbox; the program is killed and started again; online, they go to
// the service by themselves, each once, in the order typed.
TEST_F(KillRestartE2E, TheOutboxEmptiesItselfInOrderAfterARestart) {
    setUpProfile();
    const fs::path image = temp.path() / "cat.png";
    std::ofstream(image, std::ios::binary) << quorvel_sim::makePng(40, 30, 3);
    auto app = start();
    pollOften(*app);
    command(*app, "send Pia first", "(kept in the outbox as #1;");
    command(*app, "send \"Night shift\" second", "(kept in the outbox as #2;");
    command(*app, "sendphoto Pia " + image.string() + " third",
            "photo cat.png to Pia Photo: not sent: the account is offline (kept in the "
            "outbox as #3;");
    command(*app, "send Pia fourth", "(kept in the outbox as #4;");
    const std::size_t listed = app->lineCount();
    command(*app, "outbox", "'resend <number>' sends one again at once");
    expectLine(*app, "[Q1] to Night shift: second", listed);
    expectLine(*app, "[Q1] to Pia Photo: photo " + image.string() + ": third", listed);
    expectLine(*app, "    You are offline; sent again when [Q1] comes online", listed);
    app->killNow();

    auto again = start();
    const std::size_t from =
        command(*again, "online Q1", "[Q1] outbox: 4 messages to send after the first poll round");
    expectLine(*again, "(outbox #3 left the outbox)", from);
    expectLine(*again, "[Q1] outbox #4 was sent; it left the outbox", from);
    command(*again, "outbox", "the outbox is empty");
    quit(*again);

    const auto toPia = ownOnService(quorvel_sim::privateConversationId(pia));
    const auto toRoom = ownOnService(room);
    ASSERT_EQ(toPia.size(), 3u);
    ASSERT_EQ(toRoom.size(), 1u);
    EXPECT_EQ(toPia[0].text, "first");
    EXPECT_FALSE(toPia[1].attachments.empty()) << "the photo";
    EXPECT_EQ(toPia[2].text, "fourth");
    EXPECT_EQ(toRoom[0].text, "second");
    EXPECT_LE(toPia[0].dateMs, toRoom[0].dateMs);
    EXPECT_LE(toRoom[0].dateMs, toPia[1].dateMs);
}

// A send whose answer never came, and the program killed before the service
// showed it: started again, the outbox waits one poll round. A message the
// service has comes back in it and is not sent again; one it never got is
// sent then. Either way it is on the service once.
TEST_F(KillRestartE2E, AMessageTheServiceMayHaveWaitsForItsEchoAcrossARestart) {
    setUpProfile();
    struct Case {
        const char* name;
        quorvel_sim::FaultKind sendFault;
        const char* afterRestart;
    };
    const Case cases[] = {
        {"carried out, answer lost", quorvel_sim::FaultKind::AnswerLost,
         "reached the service after all; it left the outbox"},
        {"never reached the service", quorvel_sim::FaultKind::Drop, "was sent; it left the outbox"},
    };
    const std::string withPia = quorvel_sim::privateConversationId(pia);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "unanswered " + std::to_string(++round);
        post(pia, "", "before " + std::to_string(round));
        std::size_t from = 0;
        auto app = startOnline(&from);
        if (round == 1)
            pollOften(*app);
        expectLine(*app, "Pia Photo: before " + std::to_string(round), from, "online");
        // The send gets no answer, and the poll it wakes is held, so that the
        // echo cannot come before the kill.
        sim->faults().add({.path = "api/messagesV2/getList",
                           .count = 1,
                           .kind = quorvel_sim::FaultKind::Stall,
                           .delay = kHeld});
        sim->faults().add({.path = "api/messagesV2/send", .count = 1, .kind = c.sendFault});
        const std::size_t typed = app->lineCount();
        app->send("send Pia " + text);
        expectLine(*app, "failed: The message was not sent: no connection (kept in the outbox as #",
                   typed, "send");
        app->killNow();
        app.reset();
        sim->faults().release();
        sim->faults().clear();

        auto again = start();
        const std::size_t online = command(*again, "online Q1", "which shows whether the service");
        expectLine(*again, c.afterRestart, online, "online");
        command(*again, "outbox", "the outbox is empty");
        quit(*again);
        std::size_t onService = 0;
        for (const auto& message : ownOnService(withPia))
            onService += message.text == text ? 1 : 0;
        EXPECT_EQ(onService, 1u);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
