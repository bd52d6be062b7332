// The server's pieces without sockets: the guards' checks, the event queue
// and its text, and the picture types.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "host/utils.h"
#include "runtime/web/local_web_server.h"
#include "runtime/web/queued_event_stream.h"
#include "runtime/web/request_guard.h"

namespace runtime::web {
namespace {

TEST(RequestGuard, KnowsItsOwnHostAndOrigin) {
    struct Row {
        const char* text;
        bool host;
        bool origin;
    };
    const Row rows[] = {
        {"127.0.0.1:8080", true, false},
        {"localhost:8080", true, false},
        {"LocalHost:8080", true, false},
        {"http://127.0.0.1:8080", false, true},
        {"http://localhost:8080", false, true},
        {"127.0.0.1", false, false},
        {"127.0.0.1:80", false, false},
        {"127.0.0.1:08080", false, false},
        {"127.0.0.1:8080.", false, false},
        {"attacker.example:8080", false, false},
        {"127.0.0.1.attacker.example:8080", false, false},
        {"localhost.:8080", false, false},
        {"[::1]:8080", false, false},
        {"", false, false},
        {"https://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080/", false, false},
        {"http://user@127.0.0.1:8080", false, false},
        {"null", false, false},
    };
    for (const auto& row : rows) {
        // The row's text goes into any failure message, so a failing row can be told apart inside
        // the loop.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(isOwnHost(row.text, 8080), row.host);
        EXPECT_EQ(isOwnOrigin(row.text, 8080), row.origin);
    }
}

TEST(RequestGuard, FindsItsCookieAmongOthers) {
    // The whole cookie name must match. A longer name sharing the prefix, or one with a character
    // in front of it, is not taken, and an empty header gives nullopt.
    EXPECT_EQ(cookieValue("a=1; veltrana_session_80=tok; b=2", "veltrana_session_80"), "tok");
    EXPECT_EQ(cookieValue("veltrana_session_80=tok", "veltrana_session_80"), "tok");
    EXPECT_EQ(cookieValue("veltrana_session_8080=tok", "veltrana_session_80"), std::nullopt);
    EXPECT_EQ(cookieValue("xveltrana_session_80=tok", "veltrana_session_80"), std::nullopt);
    EXPECT_EQ(cookieValue("", "veltrana_session_80"), std::nullopt);
    // The port is part of the cookie name, and the value carries Path=/, HttpOnly and
    // SameSite=Strict.
    EXPECT_EQ(sessionCookie(80, "tok"),
              "veltrana_session_80=tok; Path=/; HttpOnly; SameSite=Strict");
}

TEST(RequestGuard, ComparesSecretsWhole) {
    // Only equal length and equal bytes count as the same: one different character, a prefix or an
    // empty secret all fail.
    EXPECT_TRUE(sameSecret("abcdef", "abcdef"));
    EXPECT_FALSE(sameSecret("abcdef", "abcdeg"));
    EXPECT_FALSE(sameSecret("abcdef", "abcde"));
    EXPECT_FALSE(sameSecret("", "a"));
    // Two tokens made one after the other must differ.
    EXPECT_NE(newToken(), newToken());
}

TEST(QueuedEventStream, WritesEventsInTheirTextForm) {
    // The "event:" line is written only for a non-empty name, each data line gets its own "data:"
    // prefix, and a blank line ends the event.
    EXPECT_EQ(formatServerSentEvent("message", "{\"a\":1}"), "event: message\ndata: {\"a\":1}\n\n");
    EXPECT_EQ(formatServerSentEvent("", "x"), "data: x\n\n");
    // Line breaks of any kind split the data; none survive in the name.
    EXPECT_EQ(formatServerSentEvent("a\nevent: b", "1\r\n2\r3\n"),
              "event: aevent: b\ndata: 1\ndata: 2\ndata: 3\ndata: \n\n");
}

// With a limit of 3, the fourth send fails and the stream closes itself. next then reports End at
// once instead of handing over the three queued events.
TEST(QueuedEventStream, DropsAClientThatFallsBehind) {
    QueuedEventStream stream(3);
    EXPECT_TRUE(stream.send("e", "1"));
    EXPECT_TRUE(stream.send("e", "2"));
    EXPECT_TRUE(stream.send("e", "3"));
    EXPECT_FALSE(stream.send("e", "4"));
    EXPECT_FALSE(stream.open());
    std::string out;
    EXPECT_EQ(stream.next(out, std::chrono::milliseconds(0)), QueuedEventStream::Next::End);
}

TEST(QueuedEventStream, HandsTheWriterEverythingQueued) {
    QueuedEventStream stream(3);
    std::string out;
    // With nothing queued and a zero wait, next reports Heartbeat rather than blocking.
    EXPECT_EQ(stream.next(out, std::chrono::milliseconds(0)), QueuedEventStream::Next::Heartbeat);
    ASSERT_TRUE(stream.send("e", "1"));
    ASSERT_TRUE(stream.send("e", "2"));
    // A single next call hands over both queued events, joined in order into out.
    ASSERT_EQ(stream.next(out, std::chrono::milliseconds(0)), QueuedEventStream::Next::Write);
    EXPECT_EQ(out, "event: e\ndata: 1\n\nevent: e\ndata: 2\n\n");
    // Drained, the queue has room for the limit again.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stream.send("e", "x"));
    // After close, open is false, new sends fail, and next reports End although three events are
    // still queued.
    stream.close();
    EXPECT_FALSE(stream.open());
    EXPECT_FALSE(stream.send("e", "late"));
    EXPECT_EQ(stream.next(out, std::chrono::milliseconds(0)), QueuedEventStream::Next::End);
}

TEST(WebFiles, TellsPicturesByTheirBytes) {
    struct Row {
        std::string bytes;
        std::optional<std::string> type;
    };
    // Rows with embedded zero bytes pass an explicit length to std::string, because the char
    // pointer constructor would stop at the first zero byte.
    const Row rows[] = {
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
        {"GIF89a\x01\x00", "image/gif"},
        {"GIF87a", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
        {"<html><script>alert(1)</script>", std::nullopt},
        {"\xFF\xD8", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        // Only the leading bytes decide the type. A RIFF container of another kind or one cut
        // short, SVG or HTML markup, and too-short or empty input give nullopt.
        EXPECT_EQ(sniffImageType(row.bytes), row.type);
    }
}

TEST(WebFiles, AnswersWithAFilesBytes) {
    // A random suffix keeps this folder apart from other runs using the same temporary directory.
    std::array<uint8_t, 8> random{};
    fillRandom(random);
    const auto folder =
        std::filesystem::temp_directory_path() / ("web-files-test-" + hexEncode(random));
    std::filesystem::create_directories(folder);
    const std::string png("\x89PNG\r\n\x1A\nrest", 12);
    std::ofstream(folder / "photo.bin", std::ios::binary) << png;
    std::ofstream(folder / "page.jpg", std::ios::binary) << "<html>";

    // imageFileResponse sniffs the file's bytes, so a .bin file holding PNG bytes is served as
    // image/png with its exact content.
    const WebResponse picture = imageFileResponse(folder / "photo.bin");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/png");
    EXPECT_EQ(picture.body, png);
    EXPECT_EQ(imageFileResponse(folder / "page.jpg").status,
              415);  // its name does not make it a picture
    EXPECT_EQ(imageFileResponse(folder / "missing.png").status, 404);
    // A directory is answered like a missing file, with 404.
    EXPECT_EQ(imageFileResponse(folder).status, 404);

    // fileResponse serves any file with the type it is given and does no sniffing, so the HTML
    // text under a .jpg name comes back as text/plain.
    const WebResponse plain = fileResponse(folder / "page.jpg", "text/plain");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.contentType, "text/plain");
    EXPECT_EQ(plain.body, "<html>");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace runtime::web
