// Photos both ways through veltrana, driven through standard input against
// quorvel-sim running in this process: a received photo is saved byte for
// byte, opened and linked; an image is sent once and its echo is not stored
// again; paths work as in a shell ("~", folders) and a download makes no
// folder; every way a sent photo fails reads as one line in words; a stalled
// picture download ends when the account goes offline, and quitting during
// one exits cleanly. Waits are for expected lines; the bounds only guard
// against a hang.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/program/demo.h"
#include "app/terminal/transfer_progress.h"
#include "runtime/testing/in_memory_profile.h"
#include "sim/image.h"
#include "sim/server.h"
#include "tests/support/driven_process.h"
#include "tests/support/expect_lines.h"
#include "tests/support/programs.h"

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
        // A home folder of the test's own, for "~".
        const char* home = getenv("HOME");
        savedHome = home ? std::optional<std::string>(home) : std::nullopt;
        fs::create_directories(homeFolder);
        setenv("HOME", homeFolder.c_str(), 1);
    }

    void TearDown() override {
        if (savedHome)
            setenv("HOME", savedHome->c_str(), 1);
        else
            unsetenv("HOME");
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
    fs::path homeFolder = temp.path() / "home";
    std::optional<std::string> savedHome;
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

    // The account's refusal is on the photo's own line, after its tag.
    command(*app, "sendphoto Pia " + text.string(),
            "[Q1] photo notes.txt to Pia Photo: not sent: Quorvel accepts only images: JPG, PNG, "
            "GIF, BMP or WEBP.");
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

// "~" is the home folder; a folder is a place to save into, never a file to
// send; download makes no folder and says which one is missing.
TEST_F(PhotosE2E, PathsWorkAsInAShellAndADownloadMakesNoFolder) {
    const std::string picture = quorvel_sim::makePng(64, 48, 9);
    const std::string attachment = PiaSendsAPhoto(picture, "");
    std::ofstream(homeFolder / "cat.png", std::ios::binary) << quorvel_sim::makePng(40, 30, 3);
    fs::create_directories(homeFolder / "Pictures");
    auto app = StartOnline();
    const auto shown = app->waitFor("Pia Photo: [photo #");
    ASSERT_TRUE(shown);
    const std::string number = PhotoNumber(*app, *shown);
    const std::string home = homeFolder.string();
    const std::string photoFile = "photo_" + attachment + ".jpg";

    command(*app, "sendphoto Pia ~/cat.png", "[Q1] photo cat.png to Pia Photo: sent");
    command(*app, "sendphoto Pia ~/Pictures", "error: " + home + "/Pictures is a folder");
    command(*app, "sendphoto Pia ~/dog.png", "error: there is no file " + home + "/dog.png");
    command(*app, "sendphoto Pia ~nosuchuser42/cat.png", "error: there is no user");
    command(*app, "sendphoto Pia \"\"", "error: usage: sendphoto");

    struct Case {
        std::string wanted;
        std::string line;  // the line that answers it
    };
    const Case cases[] = {
        {"~/Pictures/", "saved to " + home + "/Pictures/" + photoFile},
        {"~", "saved to " + home + "/" + photoFile},
        {"~/Pictures/mine.jpg", "saved to " + home + "/Pictures/mine.jpg"},
        {"~/new-folder/", "error: there is no folder " + home + "/new-folder (download makes none"},
        {"~/new-folder/x.jpg", "error: there is no folder " + home + "/new-folder ("},
        {"/nonexistent-veltrana/dir/x.jpg", "error: there is no folder /nonexistent-veltrana/dir"},
        {"~/cat.png/", "error: " + home + "/cat.png is a file, not a folder"},
    };
    for (const Case& c : cases)
        command(*app, "download #" + number + " " + c.wanted, c.line);
    EXPECT_EQ(ReadFile(homeFolder / "Pictures" / photoFile), picture);
    EXPECT_EQ(ReadFile(homeFolder / photoFile), picture);
    EXPECT_FALSE(fs::exists(homeFolder / "new-folder"));
    EXPECT_FALSE(fs::exists("/nonexistent-veltrana"));
    EXPECT_FALSE(fs::exists(homeFolder / "Pictures" / "photo"));
    // The lines of a download name the account, like every line about one.
    EXPECT_TRUE(app->waitFor("[Q1] photo #" + number + " saved to"));

    app->send("quit");
    EXPECT_EQ(app->waitForExit(), 0);
}

// Every way a sent photo fails, as the user reads it: one line that starts
// with the account's tag, says what happened and what to do, and names no
// status code.
TEST_F(PhotosE2E, APhotoThatFailsSaysWhyInWords) {
    auto app = StartOnline();
    const fs::path image = temp.path() / "cat.png";
    std::ofstream(image, std::ios::binary) << quorvel_sim::makePng(40, 30, 3);
    const fs::path empty = temp.path() / "empty.png";
    std::ofstream(empty, std::ios::binary).flush();
    // One byte more than the service takes; never read, so no picture is needed.
    const fs::path big = temp.path() / "big.png";
    std::ofstream(big, std::ios::binary).flush();
    fs::resize_file(big, (16u << 20) + 1);

    using quorvel_sim::FaultKind;
    struct Case {
        std::optional<quorvel_sim::FaultSpec> fault;
        fs::path file;
        std::string why;  // after "photo <file> to Pia Photo: not sent: "
        bool kept;        // in the outbox: sending it again may help
    };
    quorvel_sim::FaultSpec tooLarge{"upload/*", 1, FaultKind::Redirect};
    tooLarge.redirectStatus = 413;  // the status alone: the service found it too large
    tooLarge.location = "https://upload.quorvel.example/";
    const Case cases[] = {
        {std::nullopt, empty, "empty.png is empty; choose a picture file", false},
        {std::nullopt, big,
         "big.png is too large: it has 16.0 MiB (16777217 bytes), the service takes at most "
         "16.0 MiB (16777216 bytes); send a smaller image",
         false},
        {tooLarge, image,
         "the service refused cat.png as too large (it has " +
             app::byteCount(fs::file_size(image)) + ", more than it takes); send a smaller image",
         false},
        {quorvel_sim::FaultSpec{"upload/*", 1, FaultKind::BadGateway}, image,
         "the service failed while taking cat.png; send it again later", true},
        // Twice: a connection that dies unanswered is tried once more when it was a reused one.
        {quorvel_sim::FaultSpec{"upload/*", 2, FaultKind::Drop}, image,
         "the upload of cat.png got no answer from the service; check the connection, then "
         "send it again",
         true},
        {quorvel_sim::FaultSpec{"upload/*", 1, FaultKind::NotJson}, image,
         "the service's answer to the upload of cat.png made no sense; send it again later", true},
        {quorvel_sim::FaultSpec{"api/photosV2/getUploadUrl", 1, FaultKind::ServiceError}, image,
         "the service gave no address to upload cat.png to (\"injected failure\"); send it "
         "again later",
         true},
        {quorvel_sim::FaultSpec{"api/messagesV2/send", 1, FaultKind::ServiceError}, image,
         "cat.png was uploaded, but the service refused to post it (\"injected failure\"); "
         "send it again later",
         true},
    };
    int kept = 0;
    for (const Case& c : cases) {
        if (c.fault)
            sim->faults().add(*c.fault);
        const std::string name = c.file.filename().string();
        const std::size_t at = command(*app, "sendphoto Pia " + c.file.string(),
                                       "photo " + name + " to Pia Photo: not sent: ");
        const std::string line = app->lines().at(at);
        const std::string number = std::to_string(kept + 1);
        const std::string outbox = c.kept ? " (kept in the outbox as #" + number + "; 'resend " +
                                                number + "' sends it again)"
                                          : "";
        kept += c.kept ? 1 : 0;
        EXPECT_EQ(line, "[Q1] photo " + name + " to Pia Photo: not sent: " + c.why + outbox);
        EXPECT_EQ(line.find("HTTP"), std::string::npos) << line;
        sim->faults().clear();
    }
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
