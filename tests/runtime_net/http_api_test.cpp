// The checks, limits and log line that every HTTP request passes, shown
// through the scripted transport.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/net.h"
#include "host/utils.h"
#include "runtime/log/sinks.h"
#include "runtime/net/net_control.h"
#include "runtime/testing/scripted_http.h"

namespace {

// Each test gets a memory log sink registered for its lifetime, a scripted transport, a network
// user and a fresh temporary folder. The destructor releases the user and removes the folder.
class HttpApiTest : public testing::Test {
  protected:
    // Members are built in declaration order, and log_ is declared before logRegistration_, so
    // log_ already exists when it is handed to addSink.
    HttpApiTest() : logRegistration_(runtime::log::addSink(log_)) {
        // Eight random bytes, hex-encoded, give the folder a name unlikely to clash with another
        // run's.
        std::array<uint8_t, 8> random{};
        fillRandom(random);
        folder_ = std::filesystem::temp_directory_path() / ("http-api-test-" + hexEncode(random));
        std::filesystem::create_directories(folder_);
    }
    ~HttpApiTest() override {
        runtime::net::releaseConnectionUser(user_);
        std::filesystem::remove_all(folder_);
    }

    // Each request starts as a GET-style request with the API flags; tests change its method,
    // flags or limit afterwards.
    static HttpRequest get(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        request.flags = http::kApiFlags;
        return request;
    }
    // The text of the newest log entry, or an empty string when nothing was logged.
    std::string lastLine() const {
        const auto entries = log_->entries();
        return entries.empty() ? std::string() : entries.back().text;
    }
    // Every entry in the test folder, used to check that a download leaves exactly the expected
    // files.
    std::vector<std::filesystem::path> filesInFolder() const {
        return {std::filesystem::directory_iterator(folder_), {}};
    }

    std::shared_ptr<runtime::log::MemorySink> log_ = std::make_shared<runtime::log::MemorySink>();
    runtime::log::SinkRegistration logRegistration_;
    runtime::testing::ScriptedHttp http_;
    NetConnection user_ = registerConnectionUser("ApiTest", L"Api test", kNetUserFlags);
    std::filesystem::path folder_;
};

// Each case must fail and log a line ending in "not sent (reason)". The cases are a header value
// holding CR/LF or NUL, a header name with a colon or no name, an address with a line break or
// space, a scheme other than http(s) or none at all, and an unknown method number. The transport
// must have recorded none of them.
TEST_F(HttpApiTest, RequestsThatCouldInjectOrCannotBeSentAreRefusedBeforeTheTransport) {
    const struct {
        const char* what;
        HttpRequest request;
        const char* reason;
    } cases[] = {
        {"line break in a header value",
         [] {
             auto r = get("https://h.example/x");
             r.addHeader("X-A", "v\r\nInjected: 1");
             return r;
         }(),
         "malformed header"},
        {"NUL in a header value",
         [] {
             auto r = get("https://h.example/x");
             r.addHeader("X-A", std::string("v\0w", 3));
             return r;
         }(),
         "malformed header"},
        {"colon in a header name",
         [] {
             auto r = get("https://h.example/x");
             r.addHeader("X-A: b", "v");
             return r;
         }(),
         "malformed header"},
        {"empty header name",
         [] {
             auto r = get("https://h.example/x");
             r.addHeader("", "v");
             return r;
         }(),
         "malformed header"},
        {"line break in the address", get("https://h.example/x\r\nHost: evil"),
         "malformed address"},
        {"space in the address", get("https://h.example/a b"), "malformed address"},
        {"another scheme", get("file:///etc/passwd"), "unsupported address"},
        {"no scheme", get("h.example/x"), "unsupported address"},
        {"unknown method",
         [] {
             auto r = get("https://h.example/x");
             r.method = 3;
             return r;
         }(),
         "unsupported method"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(executeHttpRequest(user_, c.request)) << c.what;
        EXPECT_TRUE(lastLine().ends_with(std::string("not sent (") + c.reason + ")"))
            << c.what << ": " << lastLine();
    }
    EXPECT_TRUE(http_.requests().empty());
}

// An empty header value passes, unlike an empty header name.
TEST_F(HttpApiTest, EmptyHeaderValueIsAllowed) {
    http_.on("x").reply(200);
    auto request = get("https://h.example/x");
    request.addHeader("X-Empty", "");
    EXPECT_TRUE(executeHttpRequest(user_, request));
}

TEST_F(HttpApiTest, NoUserGivesNoReply) {
    // A null connection user is refused before anything is sent.
    EXPECT_FALSE(executeHttpRequest(nullptr, get("https://h.example/x")));
    EXPECT_TRUE(lastLine().ends_with("not sent (no network user)"));
}

TEST_F(HttpApiTest, ReplyOfExactlyTheLimitIsKeptOneByteMoreIsRefused) {
    // 32 << 20 is 33554432 bytes, which is 32 MiB. A body of exactly that size is kept, one byte
    // more is refused, and the limit is named in the log line.
    constexpr std::size_t kLimit = 32u << 20;
    http_.on("exact").reply(200, std::string(kLimit, 'a'));
    http_.on("over").reply(200, std::string(kLimit + 1, 'a'));
    const auto exact = executeHttpRequest(user_, get("https://h.example/exact"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->body.size(), kLimit);
    EXPECT_FALSE(executeHttpRequest(user_, get("https://h.example/over")));
    EXPECT_EQ(lastLine(), "HTTP GET https://h.example/over -> no reply (reply larger than 32 MiB)");
}

// A log line gives the method, the address without its query, the status and the body size. Login
// flags drop the path too and add "(credentials)", so neither the query nor the posted body
// reaches the log. A missing reply logs its reason.
TEST_F(HttpApiTest, OutcomeLinesNameMethodAddressAndSize) {
    http_.on("api/friends/get").reply(200, "1234");
    http_.on("api/down").noReply();
    auto request = get("https://api.quorvel.example/api/friends/get?session_key=k&sig=s");
    ASSERT_TRUE(executeHttpRequest(user_, request));
    EXPECT_EQ(lastLine(), "HTTP GET https://api.quorvel.example/api/friends/get -> 200, 4 bytes");

    request.method = http::kPost;
    request.flags = http::kLoginFlags;
    request.body = "password=hunter2";
    ASSERT_TRUE(executeHttpRequest(user_, request));
    EXPECT_EQ(lastLine(), "HTTP POST https://api.quorvel.example/ (credentials) -> 200, 4 bytes");

    EXPECT_FALSE(executeHttpRequest(user_, get("https://api.quorvel.example/api/down")));
    EXPECT_EQ(lastLine(),
              "HTTP GET https://api.quorvel.example/api/down -> no reply (scripted: "
              "no reply)");
}

TEST_F(HttpApiTest, DownloadStreamsIntoTheTargetAndReportsEveryStep) {
    // The bytes cycle through 0 to 252, zeros included, so any lost, doubled or shifted chunk
    // changes the file's contents.
    std::string picture(100 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i % 253);
    http_.on("p.jpg").reply(200, picture);
    const auto target = folder_ / "photo_9.jpg";
    std::vector<int64_t> progress;
    const auto reply =
        downloadToFile(user_, get("https://cdn.example/p.jpg"), utf8ToWide(target.string()),
                       [&](int64_t bytes) { progress.push_back(bytes); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), picture);
    // Progress must be reported more than once and end at the full size, and only the target file
    // may be left in the folder.
    ASSERT_GT(progress.size(), 1u);
    EXPECT_EQ(progress.back(), static_cast<int64_t>(picture.size()));
    EXPECT_EQ(filesInFolder().size(), 1u);
    EXPECT_EQ(lastLine(), "HTTP GET https://cdn.example/p.jpg -> 200, 102400 bytes");
}

// Only a 200 carries the whole resource: an error page, a 206's part or
// another 2xx leave the older file as it was.
TEST_F(HttpApiTest, DownloadReplacesAnOlderFileOnlyWithA200) {
    const auto target = folder_ / "photo.jpg";
    std::ofstream(target) << "old";
    // The scripted replies are used in turn by successive requests: 500, 206 and 204 for the loop,
    // then 200.
    http_.on("p.jpg").reply(500, "error page").reply(206, "part").reply(204).reply(200, "new");
    const std::wstring wideTarget = utf8ToWide(target.string());
    const auto contents = [&] {
        return std::string(std::istreambuf_iterator<char>(std::ifstream(target).rdbuf()), {});
    };

    for (const int status : {500, 206, 204}) {
        SCOPED_TRACE(status);
        const auto refused =
            downloadToFile(user_, get("https://cdn.example/p.jpg"), wideTarget, {});
        // A non-200 reply is still returned with its status, but the old file stays as it was and
        // no other file is left behind.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, status);
        EXPECT_EQ(contents(), "old");
        EXPECT_EQ(filesInFolder().size(), 1u);
    }
    ASSERT_TRUE(downloadToFile(user_, get("https://cdn.example/p.jpg"), wideTarget, {}));
    EXPECT_EQ(contents(), "new");
    EXPECT_EQ(filesInFolder().size(), 1u);
}

// With a limit of 10 and an 11-byte body, the download is refused from the announced length before
// any progress or file, and execute is refused on the reply's size. A limit of 11 lets both
// through, so a reply of exactly the limit is kept.
TEST_F(HttpApiTest, ARequestsOwnLimitLowersTheHostsForBothOperations) {
    http_.on("p.jpg").reply(200, std::string(11, 'p'));
    const auto target = folder_ / "p.jpg";
    HttpRequest request = get("https://cdn.example/p.jpg");
    request.maxReplyBytes = 10;
    bool progressed = false;
    EXPECT_FALSE(downloadToFile(user_, request, utf8ToWide(target.string()),
                                [&](int64_t) { progressed = true; }));
    EXPECT_FALSE(progressed);
    EXPECT_TRUE(filesInFolder().empty());
    EXPECT_EQ(lastLine(),
              "HTTP GET https://cdn.example/p.jpg -> no reply (announced length larger than 10 "
              "bytes)");
    EXPECT_FALSE(executeHttpRequest(user_, request));
    EXPECT_EQ(lastLine(),
              "HTTP GET https://cdn.example/p.jpg -> no reply (reply larger than 10 bytes)");

    request.maxReplyBytes = 11;
    EXPECT_TRUE(downloadToFile(user_, request, utf8ToWide(target.string()), {}));
    EXPECT_TRUE(executeHttpRequest(user_, request));
}

TEST_F(HttpApiTest, DownloadWithoutAWritableTargetIsNotSent) {
    // A target in a folder that does not exist, and an empty target, are both refused before the
    // transport sees a request.
    const auto target = folder_ / "no such folder" / "p.jpg";
    EXPECT_FALSE(
        downloadToFile(user_, get("https://cdn.example/p.jpg"), utf8ToWide(target.string()), {}));
    EXPECT_TRUE(lastLine().ends_with("not sent (cannot create the target file)"));
    EXPECT_FALSE(downloadToFile(user_, get("https://cdn.example/p.jpg"), L"", {}));
    EXPECT_TRUE(lastLine().ends_with("not sent (no target file)"));
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(HttpApiTest, DownloadWithoutReplyLeavesNothingBehind) {
    // With no reply, neither the target nor any partial file is left in the folder.
    http_.on("p.jpg").noReply();
    const auto target = folder_ / "p.jpg";
    EXPECT_FALSE(
        downloadToFile(user_, get("https://cdn.example/p.jpg"), utf8ToWide(target.string()), {}));
    EXPECT_TRUE(filesInFolder().empty());
}

TEST_F(HttpApiTest, CancelledUserSendsNothingUntilAllowedAgain) {
    http_.on("x").reply(200);
    // While the user is marked cancelled, a request fails without reaching the transport; clearing
    // the mark lets the same request through.
    runtime::net::setCancelled(user_, true);
    EXPECT_FALSE(executeHttpRequest(user_, get("https://h.example/x")));
    EXPECT_TRUE(http_.requests().empty());
    runtime::net::setCancelled(user_, false);
    EXPECT_TRUE(executeHttpRequest(user_, get("https://h.example/x")));
}

// The type comes from the extension of the last path part in any letter case. An unknown
// extension, a bare "jpg" with no dot, an extension on a folder rather than the file, or an empty
// path give application/octet-stream.
TEST(ImageMimeType, ByExtensionIgnoringLetterCase) {
    const struct {
        const wchar_t* path;
        const char* type;
    } cases[] = {
        {L"C:\\pics\\a.jpg", "image/jpeg"},
        {L"/home/u/b.JPEG", "image/jpeg"},
        {L"c.png", "image/png"},
        {L"d.Gif", "image/gif"},
        {L"e.bmp", "image/bmp"},
        {L"f.webp", "image/webp"},
        {L"g.txt", "application/octet-stream"},
        {L"jpg", "application/octet-stream"},
        {L"folder.png\\file", "application/octet-stream"},
        {L"", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageMimeType(c.path), c.type) << wideToUtf8(c.path);
}

}  // namespace
