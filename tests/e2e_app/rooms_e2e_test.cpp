// Chat rooms in veltrana, driven through standard input against quorvel-sim
// with its demo data: the demo's group chats appear as rooms with their
// titles and members, messages arrive with their authors once, text typed
// into a room reaches the conversation and comes back once, and changes made
// on the service (a topic, a member) show as live lines. Waits are for
// expected lines; the bounds only guard against a hang.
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

// The awkward demo chat's title as veltrana prints it: the tab as a blank.
constexpr const char* kOddTitle = "Caf\xC3\xA9 \"late\" \\ crew \xE2\x98\x95";

class RoomsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(simFolder);
        // The room's member answers at once, so the poll after a send finds it.
        service = std::make_unique<app::DemoService>(
            kSimProgram, simFolder, std::vector<std::string>{"--reply-delay-ms", "0"});
        control = std::make_unique<SimControl>(service->ready());
    }

    std::unique_ptr<DrivenProcess> startVeltrana() {
        return std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string()});
    }

    static std::size_t countFrom(const DrivenProcess& app, std::size_t from,
                                 std::string_view text) {
        const std::vector<std::string> lines = app.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
            [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    static std::string lineAt(const DrivenProcess& app, std::size_t index) {
        const std::vector<std::string> lines = app.lines();
        return index < lines.size() ? lines[index] : std::string();
    }
    // The text between before and after in line.
    static std::string between(const std::string& line, std::string_view before,
                               std::string_view after) {
        const std::size_t start = line.find(before);
        if (start == std::string::npos)
            return {};
        const std::size_t from = start + before.size();
        return line.substr(from, line.find(after, from) - from);
    }

    // Account Q1 of the demo user, online.
    void goOnlineAsDana(DrivenProcess& app) { ::goOnlineAsDana(app, service->ready()); }

    std::string chatIdOfTopic(const std::string& viewer, const std::string& topic) {
        for (const auto& entry : control->get("conversations?viewer=" + viewer)) {
            if (entry.value("topic", "") == topic)
                return entry.value("id", "");
        }
        ADD_FAILURE() << "no chat \"" << topic << "\" for " << viewer;
        return {};
    }

    runtime::testing::TempProfileFolder temp;
    fs::path simFolder = temp.path() / "sim";
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<app::DemoService> service;
    std::unique_ptr<SimControl> control;
};

TEST_F(RoomsE2E, GroupChatsLiveAsRooms) {
    auto app = startVeltrana();
    goOnlineAsDana(*app);
    expectLine(*app, std::string("[Q1] chat room ") + kOddTitle + " (#", 0);

    // Both group chats are rooms, with their titles, members and state.
    std::size_t from = app->lineCount();
    command(*app, "rooms", "Weekend hike  3 members  online  [Q1]");
    const std::size_t odd =
        expectLine(*app, std::string(kOddTitle) + "  3 members  online  [Q1]", from);
    const std::string oddRoom = "#" + between(lineAt(*app, odd), "#", "  ");
    std::size_t listed = command(*app, "members \"Weekend hike\"", "Weekend hike: 3 members");
    expectLine(*app, "  Me  (", listed);
    expectLine(*app, "  Bruno Keller  (", listed);
    const std::string ana =
        between(lineAt(*app, expectLine(*app, "  Ana Lima  (", listed)), "  Ana Lima  (", ")");
    ASSERT_FALSE(ana.empty());
    const std::string hike = chatIdOfTopic(ana, "Weekend hike");

    // A member writes: the line names the room and the author, once.
    from = app->lineCount();
    control->post("messages",
                  {{"author", ana}, {"chat_id", hike}, {"text", "Who brings the map?"}});
    expectLine(*app, "Weekend hike / Ana Lima: Who brings the map?", from);
    expectLine(*app, "Weekend hike / Bruno Keller: You said: \"Who brings the map?\"", from);

    // Text typed into the room comes back once, when the service echoes it,
    // and the room's member answers.
    // The echo may come before the line that says the text was handed over.
    from = app->lineCount();
    command(*app, "send \"Weekend hike\" I will bring it",
            "[Q1] message to Weekend hike handed over");
    expectLine(*app, "Weekend hike / me: I will bring it", from);
    expectLine(*app, "Weekend hike / Bruno Keller: You said: \"I will bring it\"", from);

    // The same through the awkward room, named by its number.
    from = app->lineCount();
    command(*app, "send " + oddRoom + " quotes \"and\" \\ too", "handed over");
    expectLine(*app, std::string(kOddTitle) + " / me: quotes \"and\" \\ too", from);
    command(*app, "members " + oddRoom, std::string(kOddTitle) + ": 3 members");

    // The service renames the chat and adds a member: live lines, then the
    // new title everywhere.
    from = app->lineCount();
    control->post("chat_topic", {{"chat_id", hike}, {"topic", "Sunday hike"}});
    expectLine(*app, "is now called Sunday hike", from);
    const std::string gia = control
                                ->post("users", {{"logins", {"gia@quorvel.example"}},
                                                 {"password", "gia-password"},
                                                 {"first_name", "Gia"},
                                                 {"last_name", "Park"}})
                                .value("uid", "");
    control->post("chat_members", {{"chat_id", hike}, {"uid", gia}});
    expectLine(*app, "[Q1] Gia Park joined the chat room Sunday hike", from);
    // Ana's message and Bruno's two answers; our own echo is no news.
    command(*app, "rooms Q1", "Sunday hike  4 members  online  3 unread  [Q1]");

    // Each message is in the room's history once, under the room's title.
    from = app->lineCount();
    command(*app, "history \"Sunday hike\"",
            "Sunday hike / Bruno Keller: You said: \"I will bring it\"");
    for (const char* line :
         {"Sunday hike / Ana Lima: Who brings the map?", "Sunday hike / me: I will bring it"}) {
        EXPECT_EQ(countFrom(*app, from, line), 1u) << line;
    }
    EXPECT_EQ(countFrom(*app, 0, "/ me: I will bring it"), 2u) << "once live, once in history";

    // What a user may get wrong.
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"members", "error: missing <room>; usage: members <room>"},
        {"members Nowhere", "error: no contact \"Nowhere\""},
        {"members Elliot", "error: Elliot Reyes is not a chat room"},
        {"rooms Nope", "error: no account \"Nope\""},
        {"send \"Sunday hike\"    ", "error: missing <text>; usage: send <contact> <text>"},
        {"send \"Sunday hike\" \"\"", "error: nothing to send: the text is empty"},
    };
    for (const Case& c : cases)
        command(*app, c.line, c.answer);

    command(*app, "offline Q1", "[Q1] chat room Sunday hike (#");
    command(*app, "send \"Sunday hike\" anyone?",
            "[Q1] message to Sunday hike failed: chat room Sunday hike is offline (kept in the "
            "outbox as #1; 'resend 1' sends it again)");
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);

    // After a restart the room keeps its title and history before going
    // online, and what the history showed stays read.
    auto again = startVeltrana();
    command(*again, "rooms", "Sunday hike  offline  [Q1]");
    command(*again, "history \"Sunday hike\"", "Sunday hike / me: I will bring it");
    command(*again, "members \"Sunday hike\"", "the members show once [Q1] has been online");
    again->send("quit");
    EXPECT_EQ(again->waitForExit(), 0);
}

}  // namespace
