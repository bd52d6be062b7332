// veltrana driven through standard input, as a script or a person would,
// against quorvel-sim with its demo data. Waits are for expected lines; the
// bounds only guard against a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program/demo.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/app/notification_service.h"
#include "tests/support/demo_account.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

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

    // The conversation taken out as JSON lines through the pipe; a second
    // export to the same file asks first, and "n" keeps it.
    const fs::path exported = temp.path() / "elliot.jsonl";
    command(*app, "export Elliot " + exported.string() + " --json",
            " events of Elliot Reyes to " + exported.string());
    std::vector<nlohmann::json> records;
    std::ifstream file(exported);
    for (std::string line; std::getline(file, line);)
        records.push_back(nlohmann::json::parse(line));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front()["author_name"], "Elliot Reyes");
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const nlohmann::json& record) {
        return record["own"] == true && record["text"] == "hello from the test";
    }));
    command(*app, "export Elliot " + exported.string() + " --json", "exists; replace it? [y/n]");
    command(*app, "n", "was left as it is; nothing exported");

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
        {"talk Nobody", "error: no contact \"Nobody\""},
        {"/", "error: a command name follows '/'"},
        {"/say hello", "error: /say sends to the conversation in focus"},
        {"notify maybe", "error: usage: notify [on|off]"},
        {"autoonline Nope", "error: no account \"Nope\""},
        {"autoonline Q1 maybe", "error: usage: autoonline <account> [on|off]"},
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

    // Everything stays in the profile for the next start, and the account,
    // online at the quit, goes online by itself.
    auto again = startVeltrana();
    expectLine(*again, "[Q1] going online, as at the last quit", 0, "the start");
    expectLine(*again, "[Q1] status: online", 0, "the start");
    command(*again, "history Elliot", "me: still here");
    command(*again, "autoonline Q1 off", "[Q1] autoonline: off");
    again->send("quit");
    EXPECT_EQ(again->waitForExit(), 0);

    // Its option off, it stays offline.
    auto third = startVeltrana();
    command(*third, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    command(*third, "autoonline Q1", "[Q1] autoonline: off");
    third->send("quit");
    EXPECT_EQ(third->waitForExit(), 0);
    for (const std::string& line : third->lines())
        EXPECT_EQ(line.find("going online"), std::string::npos) << line;
}

// A conversation in focus, the conversations with unread messages and the
// next of them, typed through a pipe as a script (or a person) would.
TEST_F(VeltranaE2E, TalkUnreadAndNext) {
    auto app = startVeltrana();
    goOnlineAsDana(*app, service->ready());
    ASSERT_TRUE(app->waitFor("Elliot Reyes: Hi Dana!"));

    // In focus a line that is no command goes to Elliot, as typed; his
    // answers are shown in the conversation on screen, so they are read.
    command(*app, "talk Elliot", "[Q1] talking to Elliot Reyes");
    std::size_t from = command(*app, "hello in focus", "to Elliot Reyes: sent");
    expectLine(*app, "Elliot Reyes: You said: \"hello in focus\"", from, "hello in focus");
    from = command(*app, "/say talk is cheap", "to Elliot Reyes: sent");
    expectLine(*app, "Elliot Reyes: You said: \"talk is cheap\"", from, "/say");
    // A line that starts with a command's name is that command, refused
    // when the words after it make no sense to it.
    command(*app, "next time, ok?", "usage: next (a message that starts with it: /say next");
    command(*app, "talk", "left the conversation with Elliot Reyes");
    // Out of focus every line is a command again.
    command(*app, "talk is cheap", "usage: talk [<contact|room>]");
    // His greeting came before the focus: still unread.
    command(*app, "contacts Q1", "Elliot Reyes  online  1 unread  [Q1]");
    from = command(*app, "/msg Elliot via msg", "to Elliot Reyes: sent");
    // (His third answer is a photo with the words as its caption.)
    expectLine(*app, "You said: \"via msg\"", from, "/msg");

    // The list, oldest unread first; "next" walks it in that order.
    from = app->lineCount();
    const std::size_t end = command(*app, "unread", "next: shows the oldest unread messages");
    std::vector<std::string> order;
    const std::vector<std::string> lines = app->lines();
    bool elliot = false;
    for (std::size_t i = from; i < end; ++i) {
        if (lines[i].starts_with("#")) {
            order.push_back(lines[i].substr(0, lines[i].find(' ')));
            elliot =
                elliot || lines[i].find("  Elliot Reyes  2 unread since ") != std::string::npos;
        }
    }
    EXPECT_TRUE(elliot) << "Elliot's two unread answers are not listed";
    for (const std::string& handle : order) {
        const std::size_t page = command(*app, "next", "--- " + handle + "  ");
        if (app->lines().at(page).find("  Elliot Reyes  ") != std::string::npos)
            expectLine(*app, "You said: \"via msg\"", page, "next");
    }
    command(*app, "unread", "no unread messages");
    command(*app, "next", "no unread messages");

    // In focus, "history" alone is the focus's; /quit quits.
    command(*app, "/query Elliot", "[Q1] talking to Elliot Reyes");
    command(*app, "history", "me: via msg");
    // ... and so are its pages: all of it fitted on the one shown.
    command(*app, "history more", "no messages with Elliot Reyes before those shown");
    app->send("/quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

// Sets an environment variable for the programs started while it lives;
// construct it before any thread of the test starts.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A message for a conversation not in focus shows as a desktop notification
// when the session has a notification service: here a private session bus
// with the test's own. Through a pipe notifications are off until asked for.
TEST_F(VeltranaE2E, AMessageElsewhereShowsAsADesktopNotification) {
    testing_bus::PrivateBus bus(temp.path());
    ASSERT_FALSE(bus.address().empty());
    testing_bus::FakeNotificationService notifications(bus.address());
    ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());

    auto app = startVeltrana();
    command(*app, "notify", "notifications: off");
    command(*app, "notify on", "notifications: on");
    goOnlineAsDana(*app, service->ready());
    ASSERT_TRUE(app->waitFor("Elliot Reyes: Hi Dana!"));
    app->send("send Elliot ping from the pipe");
    // Every call is answered (the greetings of the login come first); the
    // one for Elliot's answer names him and his words.
    bool shown = false;
    while (!shown) {
        testing_bus::Message call = notifications.nextCall();
        ASSERT_TRUE(call) << "no notification of Elliot's answer";
        if (std::string(sd_bus_message_get_member(call.get())) == "GetCapabilities") {
            notifications.answerCapabilities(call.get(), {"body"});
            continue;
        }
        const testing_bus::NotifyCall notification = testing_bus::readNotify(call.get());
        notifications.answerId(call.get(), 1);
        EXPECT_EQ(notification.app, "veltrana");
        shown = notification.summary == "Elliot Reyes" &&
                notification.body == "You said: \"ping from the pipe\"";
    }
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
    for (const std::string& line : app->lines())
        EXPECT_EQ(line.find('\a'), std::string::npos) << "a bell in a pipe: " << line;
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

    // A message typed while offline waits in the outbox.
    command(*app, "send Elliot are you there", "failed: You are offline");

    // Removing an account asks first; anything but y or n asks again.
    command(*app, "account remove Q1", "[Q1] remove the account \"Dana\" with its contacts");
    command(*app, "n", "[Q1] account kept");
    command(*app, "accounts", "Q1  \"Dana\"  Quorvel  offline");
    command(*app, "account remove q1", "[y/n]");
    const std::size_t asked = command(*app, "what", "please answer y or n");
    command(*app, "y", "[Q1] account removed");
    // Its failed message goes with it, and says so.
    expectLine(*app, "[Q1] 1 message of the outbox dropped with the account", asked,
               "account remove");
    command(*app, "accounts", "no accounts");
    command(*app, "outbox", "the outbox is empty");

    // Added again under the same name, the account starts empty: no login,
    // password or login token, no contacts, no history of the one removed.
    command(*app, "account add Q1 Dana", "[Q1] account added");
    const std::size_t page =
        command(*app, "account edit Q1", "Login (e-mail, phone or user name):");
    EXPECT_EQ(app->lines().at(page).find(app::kDemoLogin), std::string::npos)
        << app->lines().at(page);
    // The login alone: a password or a token left behind would log it in.
    app->send(app::kDemoLogin);
    app->send("");
    command(*app, "y", "[Q1] settings saved");
    command(*app, "online Q1", "login failed: no credentials");
    command(*app, "contacts", "no contacts yet");
    command(*app, "history Elliot", "error: no contact \"Elliot\"");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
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
              std::string("online Q1"), std::string("wait online q1 60"), std::string(c.last)})
            app.send(line);
        // (Account names are told apart without letter case: q1 is Q1.)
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
