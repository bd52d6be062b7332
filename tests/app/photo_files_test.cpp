// Where a downloaded photo goes, how a transfer's progress reads, and the
// status line that shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/console.h"
#include "app/download_target.h"
#include "app/transfer_progress.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;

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

TEST(DownloadTarget, AFolderThatCannotBeMadeIsAnError) {
    runtime::testing::TempProfileFolder temp;
    std::ofstream(temp.path() / "file") << "x";
    std::string error;
    EXPECT_FALSE(app::claimNewFile(temp.path() / "file" / "sub", "a.jpg", error));
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos);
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
