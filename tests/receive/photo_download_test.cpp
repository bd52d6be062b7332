// Received photos on demand: the host's download request through
// "/OfflineFile", served by a thread of the account, and the host's side of
// it (FileDownload, requestFileAddress, cancelling).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/services.h"
#include "host/utils.h"
#include "receive_fixture.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/transfers/file_transfers.h"

namespace receive_test {
namespace {

namespace fs = std::filesystem;
using runtime::DownloadStatus;

// The address stored in each photo. Its getImage part is the path fragment that the fake http
// layer is scripted with and filtered on.
constexpr const char* kPictureUrl = "https://pics.quorvel.example/getImage?photoId=7";
constexpr const char* kPicturePath = "getImage";

// Reads the whole file as bytes. A missing file gives an empty string, because the stream fails
// before any byte is read.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What became of one download request handed to the account.
struct RequestProbe {
    // Set only by the request's completion callback.
    std::atomic<bool> completed{false};
    // Set when the last holder of the callback drops it, whether the callback ran or not.
    std::atomic<bool> released{false};
    // The request's target path as the callback saw it; for an address-only request this is the
    // photo address.
    std::wstring targetAfter;
};

// Each test gets a temporary profile folder to receive targets and a contact with UID 42.
class PhotoDownloadTest : public AccountTest {
  protected:
    runtime::testing::TempProfileFolder folder;
    MCONTACT contact = MakeContact("42");

    // Stores a received photo of module's contact whose picture is at address.
    MEVENT StorePhoto(MCONTACT owner, const std::string& address) {
        ReceiveRequest request;
        request.contact = owner;
        request.service = std::string(kRecvFileService);
        request.event.timestamp = 1;
        // Each call gets a fresh server id, e.g. "m1" then "m2", so repeated stores in one test
        // make distinct events.
        request.event.serverId = "m" + std::to_string(++stored_);
        FileRecord file;
        // The address goes in as private data, the same form the receive chain moves into the
        // record's address.
        file.privateData = address;
        file.fileName = "photo_7.jpg";
        request.file = std::move(file);
        return passToReceiveChain(0, std::move(request));
    }

    // Hands the account a download request as the host does and waits until
    // the account's threads have ended.
    void Request(MEVENT event, const std::wstring& target, bool addressOnly,
                 const std::shared_ptr<RequestProbe>& probe) {
        // Release marks the probe released when it is destroyed. Only the callback's capture holds
        // it, so released shows that the account let go of the request, whether or not it
        // completed.
        struct Release {
            explicit Release(std::shared_ptr<RequestProbe> p) : probe(std::move(p)) {}
            Release(const Release&) = delete;
            Release& operator=(const Release&) = delete;
            ~Release() { probe->released = true; }
            std::shared_ptr<RequestProbe> probe;
        };
        auto release = std::make_shared<Release>(probe);
        auto request = std::make_unique<DownloadRequest>();
        request->event = event;
        request->targetPath = target;
        request->addressOnly = addressOnly;
        request->onComplete = [probe, release](DownloadRequest& done) {
            probe->completed = true;
            probe->targetAfter = done.targetPath;
        };
        // After this reset, the copy captured by onComplete is the only owner left, so released
        // cannot be set early by this function.
        release.reset();
        // The service runs on the host's thread and takes ownership of the request. The wait for
        // all account threads means the probe fields are final once this returns.
        host.hostCall(
            [&] { callService(module() + std::string(kOfflineFileService), std::move(request)); });
        ASSERT_TRUE(runtime::waitForAccountThreads(account));
    }

    // Targets are wide paths inside the temporary folder.
    std::wstring Target(const char* name) { return utf8ToWide((folder.path() / name).string()); }

  private:
    int stored_ = 0;
};

// An address-only request completes with the address in targetPath. It sends no http request, sets
// no "ft" value on the event, and requestFileAddress still returns the address.
TEST_F(PhotoDownloadTest, AddressOnlyRequestHandsBackTheAddressAndFetchesNothing) {
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    auto probe = std::make_shared<RequestProbe>();
    Request(photo, Target("unused.jpg"), true, probe);
    EXPECT_TRUE(probe->completed);
    EXPECT_TRUE(probe->released);
    EXPECT_EQ(probe->targetAfter, utf8ToWide(kPictureUrl));
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(readEventValue(photo, "ft"));
    EXPECT_EQ(runtime::requestFileAddress(photo), std::string(kPictureUrl));
}

TEST_F(PhotoDownloadTest, SuccessSavesTheFileSetsItsSizeAndCompletes) {
    // Three leading bytes plus 39997 filler bytes make 40000, the size the event's "ft" value must
    // then hold.
    const std::string picture = "\xFF\xD8\xFF" + std::string(39997, 'p');
    http.on(kPicturePath).reply(200, picture);
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    auto probe = std::make_shared<RequestProbe>();
    Request(photo, Target("a.jpg"), false, probe);

    EXPECT_TRUE(probe->completed);
    EXPECT_TRUE(probe->released);
    EXPECT_EQ(ReadFile(folder.path() / "a.jpg"), picture);
    EXPECT_EQ(readEventValue(photo, "ft"), 40000u);
    // Exactly one GET goes to the stored address, with the download flags and a non-empty
    // User-Agent header.
    const auto requests = http.requestsTo(kPicturePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kPictureUrl);
    EXPECT_EQ(requests[0].method, http::kGet);
    EXPECT_EQ(requests[0].flags, http::kDownloadFlags);
    EXPECT_FALSE(requests[0].header("User-Agent").empty());
    EXPECT_TRUE(host.logContains("Saving to [" + (folder.path() / "a.jpg").string() + "]"));
}

// A 404 and a missing reply both log an HTTP status, which is 0 when nothing came back. Neither
// leaves a file or completes the request, yet the callback is still released.
TEST_F(PhotoDownloadTest, FailureLogsTheStatusAndDoesNotComplete) {
    struct Case {
        const char* name;
        std::optional<int> status;  // nothing: no reply at all
        const char* logLine;
    };
    const Case cases[] = {
        {"not found", 404, "download failed: HTTP 404"},
        {"no reply", std::nullopt, "download failed: HTTP 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A status value scripts a reply; no status scripts a request that gets no reply.
        if (c.status)
            http.on(kPicturePath).reply(*c.status, "missing");
        else
            http.on(kPicturePath).noReply();
        host.clearLog();
        const MEVENT photo = StorePhoto(contact, kPictureUrl);
        auto probe = std::make_shared<RequestProbe>();
        Request(photo, Target("failed.jpg"), false, probe);
        EXPECT_FALSE(probe->completed);
        EXPECT_TRUE(probe->released);
        EXPECT_TRUE(host.logContains(c.logLine));
        EXPECT_FALSE(fs::exists(folder.path() / "failed.jpg"));
    }
}

// A reply is judged by its status and its first bytes, never by its label;
// the announced length is judged before any of the body is written.
TEST_F(PhotoDownloadTest, WhatIsKeptIsAWholePictureByItsFirstBytes) {
    // Each body opens with the leading bytes of its format, except html, which has none.
    const std::string jpeg = "\xFF\xD8\xFF\xE0-jpeg";
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    const std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
    const std::string html = "<html>please log in</html>";
    struct Case {
        const char* name;
        int status;
        const char* contentType;  // nullptr: no such header
        std::string body;
        const char* logLine;  // nullptr: kept and completed
    };
    // Bodies are kept under any label, text/plain or none included, as long as the first bytes
    // match one of the five formats. Refused are: a page labelled as a picture, an empty body, a
    // RIFF without WEBP, and statuses 206 and 203, so only 200 passes. The logged Content-Type is
    // lowercased and cut at ';', e.g. "Text/HTML; charset=utf-8" becomes "text/html". The last
    // body is (32 << 20) + 1 = 33554433 bytes, one over the cap.
    const Case cases[] = {
        {"a JPEG labelled as one", 200, "image/jpeg", jpeg, nullptr},
        {"a PNG as octet-stream", 200, "application/octet-stream", png, nullptr},
        {"a GIF without a label", 200, nullptr, "GIF89a\x01\0\x01\0", nullptr},
        {"a BMP labelled as text", 200, "text/plain", "BM\x46\0\0\0", nullptr},
        {"a WEBP", 200, "image/webp", webp, nullptr},
        {"a page labelled as a picture", 200, "image/jpeg", html,
         "download failed: not a picture (no JPEG, PNG, GIF, BMP or WEBP signature; "
         "Content-Type image/jpeg)"},
        {"a page labelled as one", 200, "Text/HTML; charset=utf-8", html,
         "download failed: not a picture (no JPEG, PNG, GIF, BMP or WEBP signature; "
         "Content-Type text/html)"},
        {"an empty body", 200, nullptr, "",
         "download failed: not a picture (no JPEG, PNG, GIF, BMP or WEBP signature; "
         "Content-Type none)"},
        {"a RIFF that is no WEBP", 200, nullptr, std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
         "download failed: not a picture"},
        {"part of a picture", 206, "image/jpeg", jpeg, "download failed: HTTP 206"},
        {"another 2xx", 203, "image/jpeg", jpeg, "download failed: HTTP 203"},
        {"announced one byte over the cap", 200, "image/jpeg",
         jpeg + std::string((32u << 20) + 1 - jpeg.size(), 'j'), "download failed: HTTP 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures c by reference, which is safe to rely on because the cases array
        // outlives the loop.
        http.on(kPicturePath).respond([&c](const runtime::testing::RecordedRequest&) {
            HttpReply reply{c.status, c.body, {}};
            if (c.contentType)
                reply.headers.emplace_back("Content-Type", c.contentType);
            return reply;
        });
        host.clearLog();
        const MEVENT photo = StorePhoto(contact, kPictureUrl);
        auto probe = std::make_shared<RequestProbe>();
        Request(photo, Target("maybe.jpg"), false, probe);
        const bool kept = c.logLine == nullptr;
        EXPECT_EQ(probe->completed, kept);
        EXPECT_TRUE(probe->released);
        EXPECT_EQ(fs::exists(folder.path() / "maybe.jpg"), kept);
        if (kept) {
            EXPECT_EQ(ReadFile(folder.path() / "maybe.jpg"), c.body);
            EXPECT_EQ(readEventValue(photo, "ft"), c.body.size());
        } else {
            EXPECT_TRUE(host.logContains(c.logLine)) << c.logLine;
        }
        // Nothing is left beside the target either (no part file).
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), kept ? 1 : 0);
        // Removed so that the next case starts with an empty folder.
        fs::remove(folder.path() / "maybe.jpg");
    }
    // The length was refused before a byte was written: no progress at all.
    EXPECT_TRUE(host.logContains("no reply (announced length larger than 33554432 bytes)"));
}

// The account must not serve four kinds of request: another account's photo, a message event, an
// unknown event handle, and a photo with an http address. Each of these only releases the
// callback, and no http request is made for any of them.
TEST_F(PhotoDownloadTest, RequestsThatAreNotForThisAccountsPhotosAreOnlyReleased) {
    auto& other = host.createAccount<CQuorvelProto>(pluginObject, "acc2", L"Bob");
    const MCONTACT othersContact = addContact(other.moduleName, false);
    const MEVENT othersPhoto = StorePhoto(othersContact, kPictureUrl);
    ReceiveRequest text;
    text.contact = contact;
    text.service = std::string(kRecvMessageService);
    text.event.text = "hi";
    const MEVENT message = passToReceiveChain(0, std::move(text));
    const MEVENT plainPhoto = StorePhoto(contact, "http://pics.quorvel.example/getImage?photoId=7");

    struct Case {
        const char* name;
        MEVENT event;
        const char* logLine;  // nullptr: nothing logged by the account
    };
    const Case cases[] = {
        {"another account's photo", othersPhoto, nullptr},
        {"a message event", message, nullptr},
        {"no such event", 99999, nullptr},
        {"a photo address that is not https", plainPhoto,
         "download refused: the photo address is not an https address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clearLog();
        auto probe = std::make_shared<RequestProbe>();
        Request(c.event, Target("never.jpg"), false, probe);
        EXPECT_FALSE(probe->completed);
        EXPECT_TRUE(probe->released);
        if (c.logLine)
            EXPECT_TRUE(host.logContains(c.logLine));
        else
            EXPECT_EQ(host.logCount("[acc1]"), 0u);
    }
    EXPECT_TRUE(http.requests().empty());
}

// Two downloads of one event each send their own request and write their own file; neither waits
// on or reuses the other.
TEST_F(PhotoDownloadTest, TwoRequestsForOnePhotoBothDownload) {
    http.on(kPicturePath).reply(200, "GIF89a picture");
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    runtime::FileDownload first(photo, folder.path() / "1.jpg");
    runtime::FileDownload second(photo, folder.path() / "2.jpg");
    EXPECT_EQ(first.wait().state, DownloadStatus::State::Completed);
    EXPECT_EQ(second.wait().state, DownloadStatus::State::Completed);
    EXPECT_EQ(http.requestsTo(kPicturePath).size(), 2u);
    EXPECT_EQ(ReadFile(folder.path() / "1.jpg"), "GIF89a picture");
    EXPECT_EQ(ReadFile(folder.path() / "2.jpg"), "GIF89a picture");
}

// The status callback runs on another thread, so seen is guarded by a mutex. The final status
// reports both the bytes written and the announced length of 100000.
TEST_F(PhotoDownloadTest, TheHostSeesProgressAndTheAnnouncedLength) {
    const std::string picture = "\xFF\xD8\xFF" + std::string(99997, 'x');
    http.on(kPicturePath).reply(200, picture);
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    std::vector<DownloadStatus> seen;
    std::mutex seenMutex;
    runtime::FileDownload download(photo, folder.path() / "p.jpg", [&](const DownloadStatus& s) {
        std::lock_guard lock(seenMutex);
        seen.push_back(s);
    });
    const DownloadStatus end = download.wait();
    EXPECT_EQ(end.state, DownloadStatus::State::Completed);
    EXPECT_EQ(end.bytes, 100000u);
    EXPECT_EQ(end.expected, 100000);
    std::lock_guard lock(seenMutex);
    uint32_t last = 0;
    std::size_t partial = 0;
    // Byte counts must never go down, and at least one report must fall strictly between 0 and
    // 100000, showing that progress arrives in steps.
    for (const DownloadStatus& s : seen) {
        EXPECT_GE(s.bytes, last);
        last = s.bytes;
        partial += s.bytes > 0 && s.bytes < 100000 ? 1 : 0;
    }
    EXPECT_GT(partial, 0u);
}

// hang keeps the request open, and waitForRequests ensures it is in flight before the cancel.
// Cancelling this module's downloads fails the download with cancelled set, logs HTTP 0, and lets
// the account's threads end.
TEST_F(PhotoDownloadTest, AStalledDownloadEndsWhenTheHostCancelsIt) {
    http.on(kPicturePath).hang();
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    runtime::FileDownload download(photo, folder.path() / "stalled.jpg");
    ASSERT_TRUE(http.waitForRequests(kPicturePath, 1));
    runtime::cancelDownloadsOf(module());
    const DownloadStatus end = download.wait();
    EXPECT_EQ(end.state, DownloadStatus::State::Failed);
    EXPECT_TRUE(end.cancelled);
    EXPECT_TRUE(host.logContains("download failed: HTTP 0"));
    EXPECT_TRUE(runtime::waitForAccountThreads(account));
}

// Stopping the account ends the stalled download too. Its status is Failed as soon as stopAccount
// returns, and no account thread is left running.
TEST_F(PhotoDownloadTest, AStalledDownloadEndsWhenTheAccountStops) {
    http.on(kPicturePath).hang();
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    runtime::FileDownload download(photo, folder.path() / "stalled.jpg");
    ASSERT_TRUE(http.waitForRequests(kPicturePath, 1));
    runtime::stopAccount(account);
    EXPECT_EQ(download.status().state, DownloadStatus::State::Failed);
    EXPECT_EQ(runtime::runningAccountThreads(account), 0u);
}

// Once the account is destroyed, its download service is gone, so a new download fails immediately
// without sending any request.
TEST_F(PhotoDownloadTest, ADownloadOfAnAccountWithoutTheServiceFailsAtOnce) {
    const MEVENT photo = StorePhoto(contact, kPictureUrl);
    host.destroyAccount("acc1");
    runtime::FileDownload download(photo, folder.path() / "x.jpg");
    EXPECT_EQ(download.status().state, DownloadStatus::State::Failed);
    EXPECT_TRUE(http.requests().empty());
}

}  // namespace
}  // namespace receive_test
