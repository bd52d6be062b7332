// veltrana driven through standard input, as a script or a person would,
// against quorvel-sim with its demo data. Waits are for expected lines; the
// bounds only guard against a hang.
#include <gtest/gtest.h>

#include <algorithm>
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
    command(*app, "account add Q1 Dana at Quorvel", "account Q1 added");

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

    command(*app, "online Q1", "[Q1] status: online");
    // A new contact is announced at its name, its status follows in a line
    // of its own: list the contacts once a line says Elliot is online.
    for (std::size_t from = 0;;) {
        const auto at = app->waitFor("contact Elliot Reyes (#", from);
        ASSERT_TRUE(at);
        if (app->lines().at(*at).ends_with("online"))
            break;
        from = *at + 1;
    }
    command(*app, "contacts Q1", "Elliot Reyes  online");
    // The first round brings Elliot's greeting; send only after it.
    ASSERT_TRUE(app->waitFor("Elliot Reyes: Hi Dana!"));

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
    command(*app, "account add Q1 Dana", "account Q1 added");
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
    ASSERT_TRUE(app->waitFor("contact Elliot Reyes (#"));
    command(*app, "send Elliot    ", "error: empty message: nothing sent");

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

// A script piped in at once: it waits for the login with 'wait online', and
// the exit status says whether it went well: the last command failed, or an
// account asked to go online never was, and it is not 0.
TEST_F(VeltranaE2E, AScriptWaitsForTheLoginAndItsExitStatusSaysHowItWent) {
    struct Case {
        const char* name;
        const char* password;
        const char* last;      // the script's last command
        const char* expected;  // a line of the output
        int exitStatus;
    };
    const Case cases[] = {
        {"success", app::kDemoPassword, "contacts", "  Elliot Reyes  online", 0},
        {"wrong password", "not-the-password", "contacts",
         "error: [Q1] was asked to go online and never did", 1},
        {"failed last command", app::kDemoPassword, "history Nobody",
         "error: no contact \"Nobody\"", 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / ("script-" + std::to_string(++round));
        DrivenProcess app(kVeltranaProgram, {"--profile", folder.string()});
        for (const std::string& line :
             {"network ca-bundle " + service->ready().caFile,
              "network connect-to " + app::simConnectTo(service->ready().port),
              std::string("account add Q1 Dana"), std::string("account edit Q1"),
              std::string(app::kDemoLogin), std::string(c.password), std::string("y"),
              std::string("online Q1"), std::string("wait online Q1 60"), std::string(c.last)})
            app.send(line);
        app.closeInput();  // the end of the script does not cut the login short
        EXPECT_EQ(app.waitForExit(), c.exitStatus);
        expectLine(app, c.expected, 0);
        const std::vector<std::string> lines = app.lines();
        const bool online = c.password == std::string(app::kDemoPassword);
        expectLine(app, online ? "[Q1] is online" : "error: [Q1] is not online: login failed: ", 0);
        // The friends are there by the time the wait ends.
        const bool empty = std::find(lines.begin(), lines.end(), "no contacts yet") != lines.end();
        EXPECT_EQ(empty, !online);
    }
}

}  // namespace
