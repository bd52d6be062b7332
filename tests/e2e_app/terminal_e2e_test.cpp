// 'veltrana demo' at a terminal (a pseudo-terminal, UTF-8, 140 columns), as a
// person types into it: text in any language is edited by characters and
// reaches the service intact, Tab completes a room whose name needs quotes,
// and Ctrl-C gives up a form or a half-typed line, then quits cleanly on an
// empty one.
// Without a terminal, SIGINT, SIGTERM and SIGHUP quit as cleanly.
// The demo friend answers every text by quoting what the service stored.
// Waits are for expected output; the bounds only guard against a hang.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/testing/in_memory_profile.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

namespace {

constexpr const char* kLeft = "\x1b[D";  // the cursor key as xterm sends it
constexpr const char* kBackspace = "\x7f";
constexpr const char* kCtrlC = "\x03";
constexpr const char* kPrompt = "> ";

TEST(TerminalE2E, TypesAnyLanguageCompletesRoomsAndQuitsOnCtrlC) {
    runtime::testing::TempProfileFolder profile;
    DrivenProcess app(kVeltranaProgram, {"demo", "--profile", profile.path().string()},
                      DrivenProcess::Terminal{140, 40});
    expectLine(app, "[Demo] 5 friends, 3 online", 0);
    // Café "late" \ crew ☕
    expectLine(app, "[Demo] chat room Caf\xC3\xA9 \"late\" \\ crew \xE2\x98\x95 (#6) is online", 0);

    // Accents, a symbol, an emoji with its skin tone, CJK; then the cursor
    // goes back over one character and the one before it is deleted: an
    // editor of bytes would cut a character in two.
    std::size_t from = app.lineCount();
    app.type(
        "send Elliot caf\xC3\xA9 \xE2\x98\x95 \xC3\xBCn\xC3\xAF \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
        "\xE5\xB1\xB1\xE7\x94\xB0x\xE2\x9C\x93");  // ... 山田x✓
    app.type(kLeft);
    app.type(kBackspace);
    app.send("");
    expectLine(app,
               "Elliot Reyes: You said: \"caf\xC3\xA9 \xE2\x98\x95 \xC3\xBCn\xC3\xAF "
               "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xE5\xB1\xB1\xE7\x94\xB0\xE2\x9C\x93\"",
               from, "the typed text");

    // Tab completes the room from its first letters, quoted, and the text
    // typed after it goes to that room.
    from = app.lineCount();
    app.type("send Ca");
    app.type("\t");
    app.send(
        "Gr\xC3\xBC\xC3\x9F"
        "e");  // Grüße
    expectLine(app,
               "Caf\xC3\xA9 \"late\" \\ crew \xE2\x98\x95 / me: Gr\xC3\xBC\xC3\x9F"
               "e",
               from, "the completed room");

    // In a form, Ctrl-C gives up the whole form.
    ASSERT_TRUE(app.waitForLineEnding(kPrompt, app.lineCount()));
    from = app.lineCount();
    app.send("account options Demo");
    expectLine(app, "new value (empty line keeps it", from, "account options");
    app.type("x");
    ASSERT_TRUE(app.waitForLineEnding("x", from));
    app.type(kCtrlC);
    expectLine(app, "cancelled; nothing saved", from, "Ctrl-C in a form");

    // Ctrl-C gives up a half-typed line: it is never sent. (A terminal
    // drops what is typed but not yet read when Ctrl-C comes: the text is
    // echoed first.)
    ASSERT_TRUE(app.waitForLineEnding(kPrompt, app.lineCount()));
    from = app.lineCount();
    app.type("send Elliot not this");
    ASSERT_TRUE(app.waitForLineEnding("not this", from));
    app.type(kCtrlC);
    const std::size_t given = expectLine(app, "^C", from, "Ctrl-C on a typed line");
    EXPECT_NE(app.lines().at(given).find("send Elliot not this"), std::string::npos);
    // On an empty line it quits as "quit" does: the account goes offline
    // and says so.
    ASSERT_TRUE(app.waitForLineEnding(kPrompt, app.lineCount()));
    from = app.lineCount();
    app.type(kCtrlC);
    expectLine(app, "[Demo] status: offline", from, "Ctrl-C");
    EXPECT_EQ(app.waitForExit(), 0);
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.find("You said: \"not this"), std::string::npos) << line;
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
}

// Ctrl-C sent to a script's veltrana, a service manager's SIGTERM and the
// SIGHUP of a closed terminal end it as "quit" does.
TEST(TerminalE2E, SignalsThroughAPipeQuitLikeQuit) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        runtime::testing::TempProfileFolder profile;
        DrivenProcess app(kVeltranaProgram, {"demo", "--profile", profile.path().string()});
        const std::size_t shown = expectLine(app, "demo profile: ", 0);
        const std::string line = app.lines().at(shown);
        const std::filesystem::path folder = line.substr(line.find(": ") + 2);
        expectLine(app, "[Demo] 5 friends, 3 online", 0);

        const std::size_t from = app.lineCount();
        ASSERT_EQ(kill(app.pid(), signal), 0);
        expectLine(app, "[Demo] status: offline", from, "the signal");
        EXPECT_EQ(app.waitForExit(), 0);
        std::ostringstream log;
        log << std::ifstream(folder / "veltrana.log").rdbuf();
        EXPECT_NE(log.str().find("[runtime] stopped"), std::string::npos) << log.str();
    }
}

}  // namespace
