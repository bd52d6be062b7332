// Photos both ways through veltrana, driven through standard input against
// quorvel-sim running in this process: a received photo is saved byte for
// byte, opened and linked; an image is sent once and its echo is not stored
// again; a stalled picture download ends when the account goes offline, and
// quitting during one exits cleanly. Waits are for expected lines; the bounds
// only guard against a hang.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/demo.h"
#include "driven_process.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/image.h"
#include "sim/server.h"
#include "tests/e2e_app/expect_lines.h"
#include "tests/e2e_app/programs.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogin = "dana@quorvel.example";
constexpr const char* kPassword = "dana-password";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PhotosE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        dana = sim->state().addUser({"", {kLogin}, kPassword, "Dana", "Demo", "web"});
        pia = sim->state().addUser({"", {"pia@quorvel.example"}, "pw", "Pia", "Photo", "web"});
        sim->state().addFriendship(dana, pia);
        // A fake image viewer on the PATH of veltrana: it says what it was given.
        fs::create_directories(binFolder);
        const fs::path viewer = binFolder / "xdg-open";
        std::ofstream(viewer) << "#!/bin/sh\necho \"viewer opened: $1\"\n";
        fs::permissions(viewer, fs::perms::owner_all);
        const char* path = getenv("PATH");
        setenv("PATH", (binFolder.string() + ":" + (path ? path : "")).c_str(), 1);
    }

    // veltrana with one account Q1 for Dana, online, Pia's contact known.
    std::unique_ptr<DrivenProcess> StartOnline() {
        auto app = std::make_unique<DrivenProcess>(
            kVeltranaProgram, std::vector<std::string>{"--profile", profile.string()});
        command(*app, "network ca-bundle " + sim->caFile(), "ca-bundle: /");
        command(*app, "network connect-to " + app::simConnectTo(sim->port()), "connect-to: ");
        command(*app, "account add Q1 Dana", "[Q1] account added");
        command(*app, "account edit Q1", "Login (e-mail, phone or user name):");
        app->send(kLogin);
        app->send(kPassword);
        command(*app, "y", "settings saved");
        command(*app, "online Q1", "[Q1] status: online");
        EXPECT_TRUE(app->waitFor("[Q1] 1 friend, 1 online"));
        return app;
    }

    // The number of the photo in the line at index, as in "[photo #12]".
    static std::string PhotoNumber(DrivenProcess& app, std::size_t index) {
        const std::string line = app.lines().at(index);
        const auto at = line.find("[photo #");
        if (at == std::string::npos)
            return "?";
        const auto start = at + 8;
        return line.substr(start, line.find(']', start) - start);
    }

    // Pia sends Dana a photo; gives the picture's attachment id.
    std::string PiaSendsAPhoto(const std::string& bytes, const std::string& text) {
        quorvel_sim::PostSpec post;
        post.author = pia;
        post.peer = dana;
        post.text = text;
        post.photos.push_back({bytes, true});
        return sim->state().post(post).attachmentIds.at(0);
    }

    runtime::testing::TempProfileFolder temp;
    fs::path profile = temp.path() / "profile";
    fs::path binFolder = temp.path() / "bin";
    std::unique_ptr<quorvel_sim::Server> sim = quorvel_sim::Server::start({});
    std::string dana;
    std::string pia;
};

TEST_F(PhotosE2E, AReceivedPhotoIsSavedByteForByteLinkedAndOpened) {
    const std::string picture = quorvel_sim::makePng(160, 120, 7);
    const std::string attachment = PiaSendsAPhoto(picture, "for you");
    auto app = StartOnline();
    const auto shown = app->waitFor("Pia Photo: [photo #");
    ASSERT_TRUE(shown);
    const std::string number = PhotoNumber(*app, *shown);
    const std::string fileName = "photo_" + attachment + ".jpg";
    EXPECT_NE(app->lines().at(*shown).find(fileName + " (for you)"), std::string::npos);
    command(*app, "history Pia", "Pia Photo: [photo #" + number + "] " + fileName + " (for you)");

    const fs::path folder = temp.path() / "saved";
    fs::create_directories(folder);
    // Each answer line comes by itself, after the command; wait for them in turn.
    const std::size_t downloadFrom = app->lineCount();
    command(*app, "download #" + number + " " + folder.string(),
            "photo #" + number + ": saving to " + (folder / fileName).string());
    expectLine(*app, "photo #" + number + " saved to " + (folder / fileName).string(), downloadFrom,
               "download");
    EXPECT_TRUE(app->waitFor("photo #" + number + ": 100%"));
    EXPECT_EQ(ReadFile(folder / fileName), picture);

    // Never over another file: the second copy gets a name of its own.
    const std::string second = (folder / ("photo_" + attachment + " (2).jpg")).string();
    command(*app, "download #" + number + " " + folder.string(), "saved to " + second);
    EXPECT_EQ(ReadFile(second), picture);

    command(*app, "link #" + number,
            "photo #" + number + ": https://pics.quorvel.example/getImage?photoId=" + attachment);
    command(*app, "open #" + number, "in the image viewer? [y/n]");
    command(*app, "y", "viewer opened: " + second);
    command(*app, "download #999999", "error: no photo #999999");

    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

TEST_F(PhotosE2E, ASentImageIsOnTheServiceOnceAndItsEchoIsNotStoredAgain) {
    auto app = StartOnline();
    const fs::path image = temp.path() / "cat.png";
    std::ofstream(image, std::ios::binary) << quorvel_sim::makePng(40, 30, 3);
    const fs::path text = temp.path() / "notes.txt";
    std::ofstream(text) << "not a picture";

    // The refusal is a message box that asks nothing, so both lines may come
    // in either order right after the command.
    const std::size_t refusedFrom = app->lineCount();
    command(*app, "sendphoto Pia " + text.string(),
            "accepts only images: JPG, PNG, GIF, BMP or WEBP.");
    expectLine(*app, "photo notes.txt to Pia Photo: not sent", refusedFrom, "sendphoto notes.txt");
    const std::size_t sendFrom = app->lineCount();
    command(*app, "sendphoto Pia " + image.string() + " my cat",
            "photo cat.png to Pia Photo: started");
    const std::size_t sent = expectLine(*app, "photo cat.png to Pia Photo: sent (photo #", sendFrom,
                                        "sendphoto cat.png");

    // Pia answers; the poll that brings her answer also meets the echo. The
    // reply waits for her answer: a send marks the conversation read on the
    // service, and a round that had not yet seen this new conversation would
    // then take it as nothing to fetch.
    quorvel_sim::PostSpec answer;
    answer.author = pia;
    answer.peer = dana;
    answer.text = "nice cat";
    sim->state().post(answer);
    EXPECT_TRUE(app->waitFor("Pia Photo: nice cat", sent));
    command(*app, "send Pia thanks", "[Q1] message to Pia Photo: sent");
    command(*app, "history Pia", "me: thanks");
    std::size_t photos = 0;
    const std::vector<std::string> lines = app->lines();
    for (std::size_t i = sent; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        photos += line.find("me: [photo #") != std::string::npos ? 1 : 0;
        EXPECT_EQ(line.find("Dana Demo: [photo"), std::string::npos) << line;
    }
    EXPECT_EQ(photos, 1u);

    std::size_t onService = 0;
    const std::string conversation = sim->state().conversations(dana, 10).at(0).id;
    for (const auto& message : sim->state().messages(dana, conversation)) {
        if (message.authorId == dana && !message.attachments.empty()) {
            ++onService;
            EXPECT_EQ(message.text, "my cat");
        }
    }
    EXPECT_EQ(onService, 1u);
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

TEST_F(PhotosE2E, AStalledDownloadEndsWhenTheAccountGoesOfflineAndOnQuit) {
    PiaSendsAPhoto(quorvel_sim::makePng(300, 200, 5), "stalls");
    auto app = StartOnline();
    const auto shown = app->waitFor("Pia Photo: [photo #");
    ASSERT_TRUE(shown);
    const std::string number = PhotoNumber(*app, *shown);
    // Half the picture, then nothing for far longer than any test runs.
    sim->faults().add({"getImage", 2, quorvel_sim::FaultKind::Stall, std::chrono::hours(1)});

    const std::size_t started = command(*app, "download #" + number, "saving to");
    ASSERT_TRUE(app->waitFor("%", started + 1));  // half the body has arrived
    command(*app, "offline Q1", "photo #" + number + ": download cancelled");
    EXPECT_TRUE(app->waitFor("[Q1] status: offline", started));

    // Quitting in the middle of a stalled download ends the program cleanly.
    command(*app, "online Q1", "[Q1] status: online");
    const std::size_t again = command(*app, "download #" + number, "saving to");
    ASSERT_TRUE(app->waitFor("%", again + 1));
    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

}  // namespace
