// Paths as the user types them, where a downloaded photo goes, why a sent
// one failed in the user's words, how a transfer's progress reads, and the
// status line that shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/download_target.h"
#include "app/core/photo_send_failure.h"
#include "app/core/profile_folders.h"
#include "app/core/user_path.h"
#include "app/terminal/console.h"
#include "app/terminal/transfer_progress.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

namespace fs = std::filesystem;

// A photo the page handed over lives in a folder of its own under uploads/
// until the outbox is done with it (a discard, say); any other file is the
// person's own and stays.
TEST(UploadFiles, OnlyAnUploadGoesWithItsFolder) {
    runtime::testing::TempProfileFolder folder;
    runtime::testing::TestHost host(runtime::testing::WaitControl::Mode::Hold, folder.path());
    const fs::path uploads = app::uploadsFolder();
    struct Case {
        fs::path file;
        bool removed;
    };
    const Case cases[] = {
        {uploads / "send-a1b2c3" / "cat.jpg", true},
        {uploads / "cat.jpg", false},  // no folder of its own
        {uploads / "send-d4e5f6" / "deeper" / "cat.jpg", false},
        {uploads / "send-x" / ".." / ".." / "mine.jpg", false},  // the profile's own
        {folder.path() / "pictures" / "cat.jpg", false},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.file.parent_path());
        std::ofstream(c.file) << "picture";
    }
    for (const Case& c : cases)
        app::removeIfUpload(c.file);
    for (const Case& c : cases) {
        EXPECT_EQ(!fs::exists(c.file), c.removed) << c.file;
        if (c.removed) {
            EXPECT_FALSE(fs::exists(c.file.parent_path())) << "its folder goes too";
        }
    }
    EXPECT_TRUE(fs::exists(uploads)) << "the uploads folder itself stays";
}

TEST(DownloadTarget, NamesFromTheServiceBecomeOnePathElement) {
    const std::string longStem(300, 'a');
    // Two-byte letters: the cut falls between two of them, never inside one.
    std::string wideStem;
    for (int i = 0; i < 150; ++i)
        wideStem += "\xC3\xA9";
    const std::pair<std::string, std::string> cases[] = {
        {"photo_12.jpg", "photo_12.jpg"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"a/b\\c.jpg", "a_b_c.jpg"},
        {"..", "photo"},
        {"", "photo"},
        {"line\nbreak.jpg", "line_break.jpg"},
        {" .hidden.jpg", "hidden.jpg"},
        // Controls (C0, DEL, C1 with CSI) and ill-formed UTF-8 become "_",
        // bidirectional controls vanish so that the extension shows as it is.
        {"photo_\x1b]0;x\x07\x7f.jpg", "photo__]0;x__.jpg"},
        {"photo_\xC2\x9B"
         "31m\xC2\x85.jpg",
         "photo__31m_.jpg"},
        {"photo_\xE2\x80\xAEgpj.exe", "photo_gpj.exe"},
        {"a\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C.jpg", "a.jpg"},
        {"bad\xff\xC0\x9B.jpg", "bad___.jpg"},
        {"\xE2\x80\xAE.jpg", "jpg"},
        // Long names are cut to 200 bytes, the extension kept.
        {longStem + ".jpg", std::string(196, 'a') + ".jpg"},
        {wideStem + ".jpeg", wideStem.substr(0, 194) + ".jpeg"},
        {longStem, std::string(200, 'a')},
        {"x." + longStem, "x." + std::string(198, 'a')},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(app::safeFileName(name), safe) << testing::PrintToString(name);
}

TEST(DownloadTarget, NeverTakesAnExistingFile) {
    runtime::testing::TempProfileFolder temp;
    const fs::path folder = temp.path() / "downloads";
    fs::create_directories(folder);
    std::string error;
    const auto first = app::claimNewFile(folder, "cat.jpg", error);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder / "cat.jpg");
    std::ofstream(*first) << "kept";
    const auto second = app::claimNewFile(folder, "cat.jpg", error);
    const auto third = app::claimNewFile(folder, "cat.jpg", error);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(*second, folder / "cat (2).jpg");
    EXPECT_EQ(*third, folder / "cat (3).jpg");
    std::ifstream in(*first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(DownloadTarget, AMissingFolderIsAnErrorAndIsNotMade) {
    runtime::testing::TempProfileFolder temp;
    std::ofstream(temp.path() / "file") << "x";
    std::string error;
    EXPECT_FALSE(app::claimNewFile(temp.path() / "file" / "sub", "a.jpg", error));
    EXPECT_NE(error.find("there is no folder"), std::string::npos) << error;
    EXPECT_FALSE(app::claimNewFile(temp.path() / "gone", "a.jpg", error));
    EXPECT_FALSE(fs::exists(temp.path() / "gone"));
}

// What "download #<photo> [<wanted>]" makes of wanted, for a photo named
// "photo_7.jpg", in a folder that holds "saved/" and the file "taken.jpg".
TEST(DownloadTarget, AWantedPathNamesAFileOrAFolderThatExists) {
    runtime::testing::TempProfileFolder temp;
    const fs::path root = temp.path();
    fs::create_directories(root / "saved");
    std::ofstream(root / "taken.jpg") << "x";
    const std::string r = root.string();
    struct Case {
        std::string wanted;
        fs::path folder;   // empty: refused
        std::string name;  // or the start of the error
    };
    const Case cases[] = {
        {"", root / "profile" / "downloads", "photo_7.jpg"},  // the default folder is made
        {r + "/saved", root / "saved", "photo_7.jpg"},
        {r + "/saved/", root / "saved", "photo_7.jpg"},
        {r + "/saved/.", root / "saved", "photo_7.jpg"},
        {r + "/saved/../saved//", root / "saved", "photo_7.jpg"},
        {r + "/saved/cat.jpg", root / "saved", "cat.jpg"},
        {r + "/saved/a[1mb", root / "saved", "a_[1mb"},
        {r + "/taken.jpg", root, "taken.jpg"},  // claimNewFile then numbers it
        {"/", "/", "photo_7.jpg"},
        // Never made: a folder that is not there, or a file where a folder must be.
        {r + "/new-folder/", {}, "there is no folder " + r + "/new-folder (download makes none"},
        {r + "/new-folder/x.jpg", {}, "there is no folder " + r + "/new-folder ("},
        {"/nonexistent/dir/x.jpg", {}, "there is no folder /nonexistent/dir ("},
        {r + "/taken.jpg/", {}, r + "/taken.jpg is a file, not a folder"},
        {r + "/taken.jpg/x.jpg", {}, r + "/taken.jpg is a file, not a folder"},
    };
    for (const Case& c : cases) {
        const app::DownloadPlace place =
            app::downloadPlace(c.wanted, root / "profile" / "downloads", "photo_7.jpg");
        if (c.folder.empty()) {
            EXPECT_TRUE(place.folder.empty()) << c.wanted;
            EXPECT_TRUE(place.error.starts_with(c.name)) << c.wanted << ": " << place.error;
        } else {
            EXPECT_EQ(place.error, "") << c.wanted;
            EXPECT_EQ(place.folder, c.folder) << c.wanted;
            EXPECT_EQ(place.name, c.name) << c.wanted;
        }
    }
    EXPECT_TRUE(fs::is_directory(root / "profile" / "downloads"));
    EXPECT_FALSE(fs::exists(root / "new-folder"));
    EXPECT_FALSE(fs::exists("/nonexistent"));
}

TEST(UserPath, TildeStartsInAHomeFolder) {
    const app::HomeFolders homes{
        [] { return std::optional<std::string>("/home/ana"); },
        [](const std::string& user) {
            return user == "bo"     ? std::optional<std::string>("/srv/bo/")
                   : user == "root" ? std::optional<std::string>("/")
                                    : std::nullopt;
        },
    };
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/home/ana"},
        {"~/", "/home/ana/"},
        {"~/cat.jpg", "/home/ana/cat.jpg"},
        {"~/Pictures/", "/home/ana/Pictures/"},
        {"~bo", "/srv/bo/"},
        {"~bo/cat.jpg", "/srv/bo/cat.jpg"},
        {"~root/x", "/x"},
        {"~root/", "/"},
        // Only a leading "~" is a home folder.
        {"cat~.jpg", "cat~.jpg"},
        {"./~/cat.jpg", "./~/cat.jpg"},
        {"/tmp/~bo", "/tmp/~bo"},
        {"", ""},
    };
    for (const auto& [typed, expanded] : cases) {
        const app::UserPath path = app::expandUserPath(typed, homes);
        EXPECT_EQ(path.path, expanded) << typed;
        EXPECT_EQ(path.error, "") << typed;
    }
    EXPECT_EQ(app::expandUserPath("~nobody/x", homes).error,
              "there is no user \"nobody\" for ~nobody");
    const app::HomeFolders homeless{[] { return std::optional<std::string>(); }, homes.ofUser};
    EXPECT_NE(app::expandUserPath("~/x", homeless).error, "");
    EXPECT_EQ(app::expandUserPath("~bo/x", homeless).path, "/srv/bo/x");
}

TEST(UserPath, TheSystemsHomeIsHomeFirst) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        GTEST_SKIP() << "HOME is not set";
    EXPECT_EQ(app::expandUserPath("~/x").path, std::string(home) + "/x");
    // The database knows the root user everywhere.
    EXPECT_EQ(app::expandUserPath("~root").error, "");
}

// Why a photo was not sent, from the account's log lines for it: one
// sentence, sizes in words, no status codes, no internal names.
TEST(PhotoSendFailure, TheAccountsLogLinesBecomeWordsForTheUser) {
    const app::SentFile cat{"cat.jpg", 40u << 10};
    const app::SentFile big{"big.jpg", 20u << 20};
    const app::SentFile justTooBig{"big.jpg", 16777217};
    const app::SentFile empty{"empty.jpg", 0};
    const app::SentFile sizeUnknown{"cat.jpg", std::nullopt};
    struct Case {
        std::vector<std::string> reasons;
        app::SentFile file;
        std::string text;
    };
    const Case cases[] = {
        {{"photo too large: 20971520 bytes, the service takes at most 16777216",
          "cannot upload /home/ana/big.jpg"},
         big,
         "big.jpg is too large: it has 20.0 MiB, the service takes at most 16.0 MiB; send a "
         "smaller image"},
        {{"photo too large: 16777217 bytes, the service takes at most 16777216"},
         justTooBig,
         "big.jpg is too large: it has 16.0 MiB (16777217 bytes), the service takes at most "
         "16.0 MiB (16777216 bytes); send a smaller image"},
        {{"photo upload failed: HTTP 413", "cannot upload /home/ana/cat.jpg"},
         cat,
         "the service refused cat.jpg as too large (it has 40.0 KiB, more than it takes); send "
         "a smaller image"},
        {{"photo upload failed: HTTP 0", "cannot upload /home/ana/cat.jpg"},
         cat,
         "the upload of cat.jpg got no answer from the service; check the connection, then "
         "send it again"},
        {{"photo upload failed: HTTP 502"},
         cat,
         "the service failed while taking cat.jpg; send it again later"},
        {{"photo upload failed: HTTP 400"},
         cat,
         "the service refused the upload of cat.jpg (is it a whole, readable picture?); send "
         "it again, or another image"},
        {{"photo upload returned no token: <html>", "cannot upload /home/ana/cat.jpg"},
         cat,
         "the service's answer to the upload of cat.jpg made no sense; send it again later"},
        {{"api/photosV2/getUploadUrl failed: 1 UNKNOWN : injected failure",
          "getUploadUrl returned no upload_url", "cannot upload /home/ana/cat.jpg"},
         cat,
         "the service gave no address to upload cat.jpg to (\"injected failure\"); send it "
         "again later"},
        {{"getUploadUrl returned no upload_url"},
         cat,
         "the service gave no address to upload cat.jpg to; send it again later"},
        {{"upload refused: the upload address is not an https address"},
         cat,
         "nothing was sent: the service gave an upload address without encryption (no https); "
         "send it again later"},
        {{"api/messagesV2/send failed: 100 PARAM : text too long",
          "sending the photo failed: PARAM : text too long"},
         cat,
         "cat.jpg was uploaded, but the service refused to post it (\"text too long\"); send "
         "it again later"},
        {{"sending the photo failed: no connection"},
         cat,
         "cat.jpg was uploaded, but posting it got no answer from the service; it may have "
         "arrived: look at the conversation's history before sending it again"},
        {{"sending the photo failed: HTTP 502, unparseable reply"},
         cat,
         "cat.jpg was uploaded, but the service's answer to posting it made no sense; it may "
         "have arrived: look at the conversation's history before sending it again"},
        {{"sending the photo failed: "},
         cat,
         "cat.jpg was uploaded, but the service named no message for it; it may have arrived: "
         "look at the conversation's history before sending it again"},
        {{"cannot open /home/ana/cat.jpg", "cannot upload /home/ana/cat.jpg"},
         cat,
         "cat.jpg cannot be opened; check that it is there and that you may read it"},
        {{"cannot upload /home/ana/empty.jpg"}, empty, "empty.jpg is empty; choose a picture file"},
        {{"cannot upload /home/ana/cat.jpg"},
         cat,
         "cat.jpg could not be read whole (did it change while it was sent?); send it again"},
        {{"no conversation for contact 12"},
         cat,
         "the service knows no conversation with this contact (its record has no id of the "
         "service); nothing can be sent to it"},
        {{}, cat, "the account gave no reason (the log may say more); send it again"},
        {{"something new"},
         sizeUnknown,
         "the account gave no reason (the log may say more); send it again"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::photoSendFailure(c.reasons, c.file), c.text)
            << testing::PrintToString(c.reasons);
}

TEST(PhotoSendFailure, TheServicesWordsAreCut) {
    const std::string longWords(400, 'w');
    const std::string text =
        app::photoSendFailure({"sending the photo failed: PARAM : " + longWords}, {"cat.jpg", 1});
    EXPECT_NE(text.find(std::string(160, 'w') + "...\")"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(161, 'w')), std::string::npos);
}

TEST(TransferProgress, PercentBarAndSize) {
    EXPECT_EQ(app::percentOf(50, 200), 25);
    EXPECT_EQ(app::percentOf(300, 200), 100);
    EXPECT_EQ(app::percentOf(5, -1), std::nullopt);
    EXPECT_EQ(app::percentOf(5, 0), std::nullopt);
    EXPECT_EQ(app::byteCount(812), "812 B");
    EXPECT_EQ(app::byteCount(2048), "2.0 KiB");
    EXPECT_EQ(app::byteCount(3u << 20), "3.0 MiB");
    EXPECT_EQ(app::progressBar("photo #1", 512, 1024),
              "photo #1 [##########----------]  50%  512 B");
    EXPECT_EQ(app::progressBar("photo #1", 512, -1), "photo #1  512 B");
}

TEST(ConsoleStatusLine, StaysBelowPrintedLinesOnATerminalOnly) {
    std::istringstream in;
    std::ostringstream terminal;
    app::Console onTerminal(false, in, terminal, true);
    onTerminal.setStatusLine("photo #1 40%");
    onTerminal.print("a line");
    onTerminal.setStatusLine("");
    EXPECT_EQ(terminal.str(), "\r\x1b[Kphoto #1 40%\r\x1b[Ka line\nphoto #1 40%\r\x1b[K");

    std::ostringstream piped;
    app::Console notTerminal(false, in, piped, false);
    notTerminal.setStatusLine("photo #1 40%");
    notTerminal.print("a line");
    EXPECT_EQ(piped.str(), "a line\n");
}

}  // namespace
