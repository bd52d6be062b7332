// 'veltrana demo' as the README gives it: the simulator starts, the demo
// account goes online, a text to the answering friend is sent and answered,
// and quit ends the program cleanly. Waits are for expected lines; the
// bounds only guard against a hang.
#include <gtest/gtest.h>

#include <string>

#include "runtime/testing/in_memory_profile.h"
#include "tests/support/driven_process.h"
#include "tests/support/programs.h"

namespace {

TEST(DemoSmoke, GoesOnlineChatsWithTheAnsweringFriendAndQuits) {
    runtime::testing::TempProfileFolder profile;
    DrivenProcess app(kVeltranaProgram, {"demo", "--profile", profile.path().string()});

    ASSERT_TRUE(app.waitFor("Things to try:"));
    ASSERT_TRUE(app.waitFor("[Demo] status: online"));
    ASSERT_TRUE(app.waitFor("[Demo] 5 friends, 3 online"));

    std::size_t from = app.lineCount();
    app.send("send Elliot hello from the smoke test");
    EXPECT_TRUE(app.waitFor("to Elliot Reyes: sent", from));
    EXPECT_TRUE(app.waitFor("Elliot Reyes: You said: \"hello from the smoke test\"", from));

    app.send("quit");
    EXPECT_EQ(app.waitForExit(), 0);
    // The last lines may still be on their way from the pipe.
    EXPECT_TRUE(app.waitForOutputEnd());
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
        EXPECT_EQ(line.find("enter its login"), std::string::npos) << line;
    }
}

// "quit" piped in at once, as CI runs the demo: the login still under way is
// cut short by the user, which is neither a failed login nor a failed run.
TEST(DemoSmoke, QuitDuringTheLoginEndsCleanly) {
    runtime::testing::TempProfileFolder profile;
    DrivenProcess app(kVeltranaProgram, {"demo", "--profile", profile.path().string()});
    app.send("quit");
    app.closeInput();
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_TRUE(app.waitForOutputEnd());
    ASSERT_TRUE(app.waitFor("Things to try:"));
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
        EXPECT_EQ(line.find("login failed"), std::string::npos) << line;
    }
}

}  // namespace
