// veltrana driven through standard input, as a script or a person would,
// against quorvel-sim with its demo data. Waits are for expected lines; the
// bounds only guard against a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/demo.h"
#include "driven_process.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/e2e_app/expect_lines.h"
#include "tests/e2e_app/programs.h"

namespace {

namespace fs = std::filesystem;

class VeltranaE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(simFolder);
        // Answers come at once, so the poll right after a send finds them.
        service = std::make_unique<app::DemoService>(
            kSimProgram, simFolder, std::vector<std::string>{"--reply-delay-ms", "0"});
    }

    std::unique_ptr<DrivenProcess> startVeltrana() {
        return std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string()});
    }

    void pointAtService(DrivenProcess& app) {
        command(app, "network ca-bundle " + service->ready().caFile, "ca-bundle: /");
        command(app, "network connect-to " + app::simConnectTo(service->ready().port),
                "connect-to: api.quorvel.example:443:127.0.0.1:");
    }

    runtime::testing::TempProfileFolder temp;
    fs::path simFolder = temp.path() / "sim";
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<app::DemoService> service;
};

TEST_F(VeltranaE2E, AddAccountGoOnlineChatAndGoOffline) {
    auto app = startVeltrana();
    pointAtService(*app);
    command(*app, "account add Q1 Dana at Quorvel", "[Q1] account added");

    // The account page: login, password, confirm.
    command(*app, "account edit Q1", "Login (e-mail, phone or user name):");
    app->send(app::kDemoLogin);
    app->send(app::kDemoPassword);
    command(*app, "y", "settings saved");
    // The options page: keep both, poll every 5 seconds.
    std::size_t options = command(*app, "account options Q1", "--- options: Network / Dana");
    app->send("");
    app->send("");
    app->send("5");
    command(*app, "y", "settings saved");
    EXPECT_TRUE(app->waitFor("Check for new messages every (seconds): \"15\"", options));
    // The page shows the interval typed when it opens again (each field
    // once the one before it is answered).
    options = command(*app, "account options Q1", "--- options: Network / Dana");
    app->send("");
    app->send("");
    expectLine(*app, "Check for new messages every (seconds): \"5\"", options, "options again");
    app->send("");
    command(*app, "n", "nothing saved");

    const std::size_t online = command(*app, "online Q1", "[Q1] status: online");
    // The friends list is one line, not one per friend.
    expectLine(*app, "[Q1] 5 friends, 3 online", online, "online Q1");
    for (const std::string& line : app->lines())
        EXPECT_EQ(line.find("contact Elliot Reyes (#"), std::string::npos) << line;
    command(*app, "contacts Q1", "Elliot Reyes  online");
    // The first round brings Elliot's greeting; send only after it.
    const auto greeting = app->waitFor("Elliot Reyes: Hi Dana!");
    ASSERT_TRUE(greeting);
    // An incoming line names its account first, like every line about it.
    EXPECT_TRUE(app->lines().at(*greeting).starts_with("[Q1] [")) << app->lines().at(*greeting);

    std::size_t sent = command(*app, "send Elliot hello from the test", "to Elliot Reyes: sent");
    ASSERT_TRUE(app->waitFor("Elliot Reyes: You said: \"hello from the test\"", sent));
    // Elliot's greeting and his answer were printed as they came, yet stay
    // unread until the history shows them.
    command(*app, "contacts Q1", "Elliot Reyes  online  2 unread  [Q1]");
    command(*app, "history \"Elliot Reyes\"", "me: hello from the test");
    command(*app, "contacts Q1", "Elliot Reyes  online  [Q1]");

    command(*app, "offline Q1", "[Q1] status: offline");
    command(*app, "send Elliot are you there", "failed: You are offline");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
    for (const std::string& line : app->lines()) {
        EXPECT_EQ(line.find(app::kDemoPassword), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "a colour code in a pipe: " << line;
    }
}

TEST_F(VeltranaE2E, BadInputGetsAClearMessageAndLosesNothing) {
    auto app = startVeltrana();
    pointAtService(*app);
    command(*app, "account add Q1 Dana", "[Q1] account added");
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"dance", "error: unknown command \"dance\""},
        {"online Nope", "error: no account \"Nope\""},
        {"account edit Nope", "error: no account \"Nope\""},
        {"account add Q1 Again", "error: "},
        {"account add Network Host", "error: \"Network\" is reserved"},
        {"account add bad/name X", "error: an account name takes"},
        {"send Nobody hi", "error: no contact \"Nobody\""},
        {"send \"Ana Lima hi", "error: a quote is not closed"},
        {"network connect-to nonsense", "error: not a HOST:PORT"},
        {"network ca-bundle /no/such/file.pem", "error: no such file"},
        {"online Q1", "[Q1] login failed: no credentials"},
    };
    for (const Case& c : cases)
        command(*app, c.line, c.answer);

    // An empty message is refused before any contact is asked.
    app->send("account edit Q1");
    app->send(app::kDemoLogin);
    app->send(app::kDemoPassword);
    command(*app, "y", "settings saved");
    command(*app, "online Q1", "[Q1] status: online");
    ASSERT_TRUE(app->waitFor("[Q1] 5 friends, 3 online"));
    command(*app, "send Elliot    ", "error: missing <text>; usage: send <contact> <text>");
    command(*app, "send Elliot \"\"", "error: nothing to send: the text is empty");

    // A second veltrana on the same profile is turned away; the first goes on.
    {
        auto second = startVeltrana();
        EXPECT_TRUE(second->waitFor("error: profile: "));
        EXPECT_EQ(second->waitForExit(), 1);
    }
    command(*app, "send Elliot still here", "to Elliot Reyes: sent");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);

    // Everything stays in the profile for the next start.
    auto again = startVeltrana();
    command(*again, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    command(*again, "history Elliot", "me: still here");
    again->send("quit");
    EXPECT_EQ(again->waitForExit(), 0);
}

// One voice: every command checks its words, answers in the same form, and
// says so when it changes nothing.
TEST_F(VeltranaE2E, CommandsCheckTheirWordsAndSayWhatHappened) {
    auto app = startVeltrana();
    pointAtService(*app);
    command(*app, "account add Q1 Dana", "[Q1] account added");
    app->send("account edit Q1");
    app->send(app::kDemoLogin);
    app->send(app::kDemoPassword);
    // A stray answer to "Apply these settings?" asks again, losing nothing.
    command(*app, "maybe", "please answer y or n");
    command(*app, "y", "[Q1] settings saved");
    command(*app, "online q1", "[Q1] status: online");
    expectLine(*app, "[Q1] 5 friends, 3 online", 0);

    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"quit now", "error: unexpected \"now\"; usage: quit"},
        {"online", "error: missing <account>; usage: online <account>"},
        {"online Q1 please", "error: unexpected \"please\"; usage: online <account>"},
        {"online Q1", "[Q1] online already; nothing changed"},
        {"contacts q1", "Elliot Reyes  online  "},
        {"account add q1 Again", "error: there is an account Q1 already"},
        {"account frob Q1", "error: unknown account command \"frob\"; usage: account add"},
        {"help send", "  example: send Elliot see you at eight"},
        {"help network connect-to", "  example: network connect-to api.quorvel.example:443:"},
        {"help", "  account Demo, login demo@quorvel.example, password demo-password"},
        {"help dance", "error: no command \"dance\""},
        {"send Elliot \"hello there\"", "[Q1] message to Elliot Reyes: sent"},
        {"offline Q1", "[Q1] status: offline"},
        {"offline q1", "[Q1] offline already; nothing changed"},
    };
    for (const Case& c : cases)
        command(*app, c.line, c.answer);
    // The quotes were syntax: Elliot got the words alone.
    command(*app, "history Elliot", "me: hello there");

    // Removing an account asks first; anything but y or n asks again.
    command(*app, "account remove Q1", "[Q1] remove the account \"Dana\" with its contacts");
    command(*app, "n", "[Q1] account kept");
    command(*app, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    command(*app, "account remove q1", "[y/n]");
    command(*app, "what", "please answer y or n");
    command(*app, "y", "[Q1] account removed");
    command(*app, "accounts", "no accounts");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

}  // namespace
