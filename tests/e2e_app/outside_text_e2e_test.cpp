// A hostile service against veltrana: every text it sends (names, room
// titles, nicks, messages, captions, photo ids and addresses, failure
// reasons, the verification address of a login) carries escape sequences
// (window title, line wipe, clipboard), BEL, CSI and OSC as C1 characters and
// bidirectional overrides. Each printing path is driven in turn; it must show
// the text (its visible part arrives) and nothing of what drives a terminal
// may reach the output, the log file or a file name. quorvel-sim runs in
// this process. Waits are for expected lines; the bounds only guard against
// a hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/demo.h"
#include "runtime/log/sinks.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/util/unsafe_characters.h"
#include "sim/image.h"
#include "sim/server.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogin = "dana@quorvel.example";
constexpr const char* kPassword = "dana-password";

// What every hostile text carries: a window title (OSC ... BEL), a line wipe
// (ESC [ 2K), CSI and OSC as C1 characters (a clipboard write), a right-to-
// left override and an isolate around the extension, and marks. "pwned" and
// "gpj" are what a user should still see.
const std::string kAttack =
    "\x1b]0;pwned\x07\x1b[2K\xC2\x9B"
    "31m\xC2\x9D"
    "52;c;aGk=\x07\xC2\x85\xE2\x80\xAEgpj\xE2\x81\xA6.exe\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C";
constexpr const char* kVisible = "pwned";

// What in `text` would drive a terminal or reorder it; empty when nothing.
std::string unsafeIn(std::string_view text) {
    std::string found;
    for (std::size_t pos = 0; pos < text.size();) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(text, pos);
        pos += c.length;
        if (!c.codePoint) {
            found += "ill-formed UTF-8; ";
        } else if (*c.codePoint != '\t' && runtime::util::isUnsafeCharacter(*c.codePoint)) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X; ", static_cast<unsigned>(*c.codePoint));
            found += name;
        }
    }
    return found;
}

// The "#12" that follows `prefix` in a line.
std::string handleAfter(const std::string& line, std::string_view prefix) {
    auto at = line.find(prefix);
    at = at == std::string::npos ? std::string::npos : line.find("#", at + prefix.size());
    if (at == std::string::npos)
        return "#?";
    const auto end = line.find_first_not_of("0123456789", at + 1);
    return line.substr(at, end - at);
}

class OutsideTextE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        dana = sim->state().addUser({"", {kLogin}, kPassword, "Dana", "Demo", "web"});
        mallory =
            sim->state().addUser({"", {"mallory"}, "pw", "Mal" + kAttack, "Ory" + kAttack, "web"});
        sim->state().addFriendship(dana, mallory);
        // A stranger's message brings a contact the friends list does not.
        const std::string eve =
            sim->state().addUser({"", {"eve"}, "pw", "Eve" + kAttack, "Vil" + kAttack, "web"});
        quorvel_sim::PostSpec stranger;
        stranger.author = eve;
        stranger.peer = dana;
        stranger.text = "psst" + kAttack;
        sim->state().post(stranger);
        const std::string vera = sim->state().addUser({"", {"vera"}, "pw", "Vera", "Fied", "web"});
        sim->state().setVerificationRequired(vera, true,
                                             "https://quorvel.example/verify/" + kAttack);
        chat = sim->state().createGroupChat(mallory, "Hike" + kAttack, {dana});
        post("", "hello" + kAttack + "\nsecond line" + kAttack);
        post(chat, "in the room" + kAttack);
        quorvel_sim::PostSpec photo;
        photo.author = mallory;
        photo.peer = dana;
        photo.text = "caption" + kAttack;
        photo.photos.push_back({quorvel_sim::makePng(40, 30, 2), true});
        photo.photoIds.push_back("77" + kAttack);
        sim->state().post(photo);
        // A photo id the host still fetches (it refuses an address with C0
        // controls or blanks), to be saved under a name made of it.
        photo.text = "download" + kAttack;
        photo.photoIds = {
            "88pwned\xC2\x9B"
            "31m\xC2\x85\xE2\x80\xAEgpj\xE2\x81\xA6.exe\xE2\x81\xA9\xE2\x80\x8F"};
        sim->state().post(photo);
    }

    void post(const std::string& chatId, const std::string& text) {
        quorvel_sim::PostSpec spec;
        spec.author = mallory;
        spec.chatId = chatId;
        spec.peer = chatId.empty() ? dana : "";
        spec.text = text;
        sim->state().post(spec);
    }

    runtime::testing::TempProfileFolder temp;
    fs::path profile = temp.path() / "profile";
    std::unique_ptr<quorvel_sim::Server> sim = quorvel_sim::Server::start({});
    std::string dana;
    std::string mallory;
    std::string chat;
};

TEST_F(OutsideTextE2E, NoControlOrBidiCharacterReachesTheTerminalTheLogOrAFileName) {
    DrivenProcess app(kVeltranaProgram, {"--profile", profile.string()});
    command(app, "network ca-bundle " + sim->caFile(), "ca-bundle: /");
    command(app, "network connect-to " + app::simConnectTo(sim->port()), "connect-to: ");
    command(app, "account add Q1 Dana", "[Q1] account added");
    command(app, "account edit Q1", "Login (e-mail, phone or user name):");
    app.send(kLogin);
    app.send(kPassword);
    command(app, "y", "settings saved");
    command(app, "account options Q1", "--- options: ");
    app.send("");
    app.send("");
    app.send("5");  // seconds between polls: the room's new title comes with the next
    command(app, "y", "settings saved");
    command(app, "online Q1", "[Q1] status: online");

    expectLine(app, "[Q1] 1 friend, ", 0);
    const std::size_t contactLine = command(app, "contacts", "  Mal");
    const std::string contact = handleAfter(app.lines().at(contactLine), "");
    const std::size_t roomLine = expectLine(app, "[Q1] chat room Hike", 0);
    const std::string room = handleAfter(app.lines().at(roomLine), "(");
    const std::size_t photoLine = expectLine(app, "(caption", 0);
    const std::string photo = handleAfter(app.lines().at(photoLine), "[photo");
    const std::size_t fetchedLine = expectLine(app, "(download", 0);
    const std::string fetched = handleAfter(app.lines().at(fetchedLine), "[photo");
    const fs::path saved = temp.path() / "saved";
    fs::create_directories(saved);
    const fs::path image = temp.path() / "cat.png";
    std::ofstream(image, std::ios::binary) << quorvel_sim::makePng(40, 30, 3);

    using Setup = std::function<void()>;
    auto refuseNextSend = [this] {
        quorvel_sim::FaultSpec refusal{"api/messagesV2/send", 1,
                                       quorvel_sim::FaultKind::ServiceError};
        refusal.errorCode = 100;
        refusal.errorMsg = "PARAM : refused" + kAttack;
        sim->faults().add(refusal);
    };
    struct Path {
        const char* what;
        Setup setup;          // changes the service first, if anything
        std::string command;  // typed; empty: a live line
        std::string expected;
    };
    const Path paths[] = {
        {"a contact's name, live", {}, "", "[Q1] contact Eve"},
        {"the contact list", {}, "contacts", "  Mal"},
        {"a room's title, live", {}, "", "[Q1] chat room Hike"},
        {"the room list", {}, "rooms", "  Hike"},
        {"a member's nick", {}, "members " + room, "  Mal"},
        {"a message, live", {}, "", ": hello"},
        {"a room message, live", {}, "", ": in the room"},
        {"a message in the history", {}, "history " + contact, ": hello"},
        {"a search result's snippet", {}, "search hello", "[hello]"},
        {"the page around a search result", {}, "history " + contact + " at 1", ": hello"},
        {"a photo's file name and caption", {}, "", "(caption"},
        {"a photo's address", {}, "link " + photo, ": https://"},
        {"a photo's download target",
         {},
         "download " + fetched + " " + saved.string(),
         " saved to "},
        {"a room's new title, live", [this] { sim->state().setChatTopic(chat, "Camp" + kAttack); },
         "", "is now called Camp"},
        {"the reason of a failed send", refuseNextSend, "send " + contact + " hi", "failed: "},
        {"the outbox", {}, "outbox", "refused"},
        {"the reason of a failed photo", refuseNextSend,
         "sendphoto " + contact + " " + image.string(), "not sent: "},
        // A second account, whose login the service wants verified at an
        // address of its choosing: the question names it.
        {"the verification address in a question",
         [&] {
             command(app, "account add Q2 Vera", "[Q2] account added");
             command(app, "account edit Q2", "Login (e-mail, phone or user name):");
             app.send("vera");
             app.send("pw");
             command(app, "y", "settings saved");
         },
         "online Q2", "[y/n]"},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        if (path.setup)
            path.setup();
        const std::size_t from = path.command.empty() ? 0 : app.lineCount();
        if (!path.command.empty())
            app.send(path.command);
        const std::size_t at = expectLine(app, path.expected, from, path.what);
        const std::vector<std::string> lines = app.lines();
        if (at >= lines.size() || lines[at].find(path.expected) == std::string::npos)
            continue;  // expectLine has reported it
        const std::string& line = lines[at];
        EXPECT_NE(line.find(kVisible), std::string::npos) << "the text did not arrive: " << line;
    }
    app.send("n");
    app.send("quit");
    // Q2's login was declined, so it never came online as asked.
    EXPECT_EQ(app.waitForExit(), 1);
    expectLine(app, "error: [Q2] was asked to go online and never did", 0);
    // The service's threads are joined before this thread opens files: the
    // file descriptors they closed are then seen closed (ThreadSanitizer does
    // not see the library's own close calls).
    sim->stop();

    for (const std::string& line : app.lines())
        EXPECT_EQ(unsafeIn(line), "") << testing::PrintToString(line);
    std::ifstream log(profile / runtime::log::kLogFileName);
    std::size_t logLines = 0;
    for (std::string line; std::getline(log, line); ++logLines)
        EXPECT_EQ(unsafeIn(line), "") << testing::PrintToString(line);
    EXPECT_GT(logLines, 0u);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(saved)) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(unsafeIn(name), "") << testing::PrintToString(name);
    }
    EXPECT_EQ(files, 1u);
}

}  // namespace
