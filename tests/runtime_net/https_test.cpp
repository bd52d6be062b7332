// The host's HTTP client end to end: libcurl, TLS and a local HTTPS server
// reached under its own host name through the network settings.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/files.h"
#include "host/settings.h"
#include "host/utils.h"
#include "https_fixture.h"
#include "plain_listener.h"
#include "runtime/net/net_control.h"

namespace net_test {
namespace {

bool anyLineContains(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
}

std::string headerOf(const HttpReply& reply, std::string_view name) {
    for (const auto& [key, value] : reply.headers) {
        if (compareTextNoCase(key, name) == 0)
            return value;
    }
    return {};
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using HttpsClientTest = HttpsTest;

TEST_F(HttpsClientTest, GetSendsHeadersAndQueryAndCollectsTheReply) {
    HttpRequest request = get("echo?a=1&b=x%20y");
    request.addHeader("X-Test", "hello there");
    const auto reply = executeHttpRequest(user_, request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "GET /echo?a=1&b=x%20y header=hello there type= body=");
    EXPECT_EQ(headerOf(*reply, "X-Reply"), "yes");
}

TEST_F(HttpsClientTest, PostSendsTheBody) {
    HttpRequest request = get("echo");
    request.method = http::kPost;
    request.addHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = "text=caf%C3%A9&n=1";
    const auto reply = executeHttpRequest(user_, request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body,
              "POST /echo header= type=application/x-www-form-urlencoded body=text=caf%C3%A9&n=1");
}

// The body goes out as head, file, tail, read from the file as it is sent.
TEST_F(HttpsClientTest, PostStreamsItsBodyFromAFile) {
    std::string bytes(200 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    const auto path = folder() / "upload.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    HttpRequest request = get("echo");
    request.method = http::kPost;
    request.addHeader("Content-Type", "application/octet-stream");
    request.body = "head|";
    request.bodyFile = openFileForReading(utf8ToWide(path.string()));
    ASSERT_TRUE(request.bodyFile);
    request.bodyTail = "|tail";
    const auto reply = executeHttpRequest(user_, request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body,
              "POST /echo header= type=application/octet-stream body=head|" + bytes + "|tail");
    EXPECT_FALSE(readableFileFailed(*request.bodyFile));
}

TEST_F(HttpsClientTest, AFileCutAfterItWasOpenedGivesNoReply) {
    const auto path = folder() / "cut.bin";
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
    HttpRequest request = get("echo");
    request.method = http::kPost;
    request.bodyFile = openFileForReading(utf8ToWide(path.string()));
    ASSERT_TRUE(request.bodyFile);
    std::filesystem::resize_file(path, 1000);
    EXPECT_FALSE(executeHttpRequest(user_, request));
    EXPECT_TRUE(readableFileFailed(*request.bodyFile));
    EXPECT_TRUE(anyLineContains(netLog(), "no reply (the file to send could not be read)"));
    // The user still works afterwards.
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
}

TEST_F(HttpsClientTest, ADownloadOverItsLimitEndsAtTheAnnouncedLength) {
    const auto target = folder() / "limited.jpg";
    HttpRequest request = get("photo.jpg");
    request.maxReplyBytes = kPhotoSize - 1;
    std::vector<int64_t> progress;
    EXPECT_FALSE(downloadToFile(user_, request, utf8ToWide(target.string()),
                                [&](int64_t bytes) { progress.push_back(bytes); }));
    EXPECT_TRUE(progress.empty()) << "body taken before its length was judged";
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(anyLineContains(netLog(), "no reply (announced length larger than " +
                                              std::to_string(kPhotoSize - 1) + " bytes)"));

    request.maxReplyBytes = kPhotoSize;
    ASSERT_TRUE(downloadToFile(user_, request, utf8ToWide(target.string()), nullptr));
    EXPECT_EQ(readFile(target), photoBytes());
}

TEST_F(HttpsClientTest, TlsFailsWithoutTheServersCaInTheTrustStore) {
    deleteSetting(0, "Network", "CABundle");  // the system's store does not know the test CA
    EXPECT_FALSE(executeHttpRequest(user_, get("echo")));
    EXPECT_EQ(server_->connectionCount(), 0u);
    EXPECT_TRUE(anyLineContains(netLog(), "HTTP GET https://api.test.example/echo -> no reply ("));
}

TEST_F(HttpsClientTest, TlsFailsWhenTheCertificateNamesAnotherHost) {
    HttpRequest request = get("echo");
    request.url = "https://other.test.example/echo";
    EXPECT_FALSE(executeHttpRequest(user_, request));
    EXPECT_EQ(server_->connectionCount(), 0u);
}

TEST_F(HttpsClientTest, TlsFailsWithACaBundleOfAnotherCa) {
    // A well-formed bundle that simply trusts someone else: no fallback to
    // the system's store, no connection without verification.
    const std::filesystem::path other = folder() / "other-ca.pem";
    std::ofstream(other) << toPem(makeCa("Another Test CA").cert.get());
    writeSetting(0, "Network", "CABundle", other.string());
    EXPECT_FALSE(executeHttpRequest(user_, get("echo")));
    EXPECT_EQ(server_->connectionCount(), 0u);
}

TEST_F(HttpsClientTest, AMissingCaFileFailsRatherThanTrustingAnything) {
    writeSetting(0, "Network", "CABundle", (folder() / "absent.pem").string());
    EXPECT_FALSE(executeHttpRequest(user_, get("echo")));
}

TEST_F(HttpsClientTest, ConsecutiveRequestsReuseOneConnection) {
    for (int i = 0; i < 5; ++i) {
        const auto reply = executeHttpRequest(user_, get("echo"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_EQ(server_->connectionCount(), 1u);
}

TEST_F(HttpsClientTest, TimeOutGivesNoReply) {
    HttpRequest request = get("block");
    request.timeoutMs = 300;
    EXPECT_FALSE(executeHttpRequest(user_, request));
    EXPECT_TRUE(anyLineContains(netLog(), "/block -> no reply ("));
}

TEST_F(HttpsClientTest, ReplyOverTheLimitGivesNoReply) {
    EXPECT_FALSE(executeHttpRequest(user_, get("big")));
    EXPECT_TRUE(anyLineContains(netLog(), "/big -> no reply (reply larger than 32 MiB)"));
    // The user still works afterwards.
    EXPECT_TRUE(executeHttpRequest(user_, get("echo")));
}

// Nothing goes out in clear, and a request that carries a session or
// credentials is never sent anywhere but where it was addressed. A plain
// listener takes every port-80 connection and must see none.
TEST_F(HttpsClientTest, OnlyHttpsGoesOutAndOnlyAPictureFollowsARedirect) {
    PlainListener plain;
    writeSetting(0, "Network", "ConnectTo",
                 ":80:127.0.0.1:" + std::to_string(plain.port()) +
                     "\napi.test.example:443:127.0.0.1:" + std::to_string(server_->port()));
    const std::string secretLine = "HTTP POST https://api.test.example/ (credentials) -> ";
    const struct {
        const char* what;
        int method;
        uint32_t flags;
        std::string url;
        bool download;
        bool replied;
        std::string line;
    } cases[] = {
        {"a plain address", http::kGet, http::kApiFlags, "http://api.test.example/echo", false,
         false, "HTTP GET http://api.test.example/echo -> not sent (not an https address)"},
        {"a plain picture address", http::kGet, http::kDownloadFlags,
         "http://api.test.example/photo.jpg", true, false,
         "HTTP GET http://api.test.example/photo.jpg -> not sent (not an https address)"},
        {"an API call redirected within its own origin", http::kGet, http::kApiFlags,
         url("moved?status=302&to=https://api.test.example/echo"), false, false,
         "HTTP GET https://api.test.example/moved -> no reply (302 redirect to "
         "https://api.test.example/echo not followed)"},
        {"a login redirected by 307 to plain HTTP on another host", http::kPost, http::kLoginFlags,
         url("moved?status=307&to=http://plain.test.example/api/auth/login"), false, false,
         secretLine + "no reply (307 redirect to http://plain.test.example/ (credentials) not "
                      "followed)"},
        {"a POST that asks to follow redirects", http::kPost, http::kLoginFlags | http::kRedirects,
         url("moved?status=308&to=http://plain.test.example/api/auth/login"), false, false,
         secretLine + "no reply (308 redirect to http://plain.test.example/ (credentials) not "
                      "followed)"},
        {"a picture redirected to plain HTTP", http::kGet, http::kDownloadFlags,
         url("moved?status=302&to=http://plain.test.example/photo.jpg"), true, false,
         "HTTP GET https://api.test.example/moved -> no reply (redirect to "
         "http://plain.test.example/photo.jpg refused: not https)"},
        {"a picture redirected to https", http::kGet, http::kDownloadFlags,
         url("moved?status=302&to=https://api.test.example/photo.jpg%3Fsize%3Dbig"), true, true,
         "HTTP GET https://api.test.example/moved -> 200, 307200 bytes, from "
         "https://api.test.example/photo.jpg"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request = get("");
        request.method = c.method;
        request.flags = c.flags;
        request.url = c.url;
        const auto target = folder() / ("picture" + std::to_string(++n) + ".jpg");
        const auto reply =
            c.download ? downloadToFile(user_, request, utf8ToWide(target.string()), nullptr)
                       : executeHttpRequest(user_, request);
        EXPECT_EQ(reply.has_value(), c.replied);
        if (c.replied) {
            EXPECT_EQ(reply->status, 200);
            EXPECT_TRUE(readFile(target) == photoBytes()) << "the picture is not all there";
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        ASSERT_FALSE(netLog().empty());
        EXPECT_EQ(netLog().back(), c.line);
    }
    EXPECT_EQ(plain.connectionCount(), 0u);
}

TEST_F(HttpsClientTest, UnreachableServerGivesNoReply) {
    writeSetting(0, "Network", "ConnectTo", "api.test.example:443:127.0.0.1:1");
    EXPECT_FALSE(executeHttpRequest(user_, get("echo")));
}

TEST_F(HttpsClientTest, OutcomeLineCarriesNoQueryBodyHeaderOrSecretPath) {
    HttpRequest request = get("echo?session_key=SECRETKEY&sig=abc");
    request.method = http::kPost;
    request.addHeader("X-Test", "SECRETHEADER");
    request.body = "password=SECRETPASSWORD";
    ASSERT_TRUE(executeHttpRequest(user_, request));

    HttpRequest login = get("api/auth/login");
    login.url = url("echo?token=SECRETTOKEN");
    login.flags = http::kLoginFlags;
    ASSERT_TRUE(executeHttpRequest(user_, login));

    const auto lines = netLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("HTTP POST https://api.test.example/echo -> 200, ") &&
                lines[0].ends_with(" bytes"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("HTTP GET https://api.test.example/ (credentials) -> 200, "))
        << lines[1];
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SECRET"), line.npos) << line;
        EXPECT_EQ(line.find("echo?"), line.npos) << line;
    }
}

TEST_F(HttpsClientTest, DownloadWritesTheFileAndReportsProgress) {
    const std::wstring target = utf8ToWide((folder() / "photo_1.jpg").string());
    std::vector<int64_t> progress;
    const auto reply = downloadToFile(user_, get("photo.jpg"), target,
                                      [&](int64_t bytes) { progress.push_back(bytes); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->body.empty());
    EXPECT_EQ(readFile(folder() / "photo_1.jpg"), photoBytes());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), kPhotoSize);
}

TEST_F(HttpsClientTest, DownloadOfAMissingFileGivesTheStatusAndLeavesTheTargetAlone) {
    const auto targetPath = folder() / "photo_2.jpg";
    std::ofstream(targetPath) << "older";
    const auto reply =
        downloadToFile(user_, get("missing.jpg"), utf8ToWide(targetPath.string()), nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(readFile(targetPath), "older");
}

TEST_F(HttpsClientTest, FailedDownloadLeavesNoFileBehind) {
    writeSetting(0, "Network", "ConnectTo", "api.test.example:443:127.0.0.1:1");
    const auto targetPath = folder() / "photo_3.jpg";
    EXPECT_FALSE(downloadToFile(user_, get("photo.jpg"), utf8ToWide(targetPath.string()), nullptr));
    EXPECT_FALSE(std::filesystem::exists(targetPath));
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename(), "ca.pem") << "left behind: " << entry.path();
    }
}

}  // namespace
}  // namespace net_test
