// The browser face's photos: a picture served only by its event id and only
// from the downloads folder, and an upload handed to the core from a private
// file that goes once its send ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "app/core/core_events.h"
#include "app/core/transfers.h"
#include "app/web/photo_api.h"
#include "host/json.h"
#include "host/utils.h"
#include "raw_http.h"
#include "runtime/frame/handlers.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"
#include "web_fixture.h"

namespace {

namespace fs = std::filesystem;
using app::CoreEvents;
using app::TransferProgress;
using app::web::ActionResult;
using app::web::WebActions;
using runtime::web::WebRequest;
using runtime::web::WebResponse;

// The smallest PNG and GIF a browser shows.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
// Both are a signature followed by zero bytes. The tests only need the type to be sniffed from the
// content and the served body to match these bytes.
const std::string kGif = std::string("GIF89a") + std::string(20, '\0');

void writeFile(const fs::path& file, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next line reads or serves it.
    std::ofstream(file, std::ios::binary) << content;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Saved files as the core knows them, and a core that takes or refuses an
// upload as the account would, telling it through the core's events.
class PhotoActions : public web_test::RecordingActions {
  public:
    // Kept by reference. In the fixture, events is declared before photoActions, so it is built
    // first and destroyed last.
    explicit PhotoActions(CoreEvents& events) : events_(events) {}

    // A photo counts as saved only when a test has put its path in the saved map.
    std::optional<fs::path> photoFile(MEVENT photo) override {
        auto it = saved.find(photo);
        return it == saved.end() ? std::nullopt : std::optional<fs::path>(it->second);
    }
    // Records each request and always reports success. It writes no file; the tests do that
    // themselves.
    ActionResult downloadPhoto(MEVENT photo) override {
        downloads.push_back(photo);
        return {true, {}, false};
    }
    // Records the contact, the path, the file's permission bits (0 if stat fails) and its content
    // as handed over. It then tells the result as a transfer event with id 7: Started, or Failed
    // carrying the refusal. The return is success either way, so a refusal reaches the page only
    // through that event.
    PhotoSend sendPhoto(MCONTACT contact, const fs::path& file) override {
        std::lock_guard hold(lock);  // a server's thread may call
        struct stat facts {};
        handed = {contact, file};
        handedMode = ::stat(file.c_str(), &facts) == 0 ? (facts.st_mode & 0777) : 0;
        std::ifstream in(file, std::ios::binary);
        handedContent.assign(std::istreambuf_iterator<char>(in), {});
        TransferProgress told;
        told.id = 7;
        told.kind = TransferProgress::Kind::Offer;
        told.file = file;
        told.stage =
            refuse.empty() ? TransferProgress::Stage::Started : TransferProgress::Stage::Failed;
        told.reason = refuse;
        events_.publish(told);
        return {{true, {}, false}, 7};
    }
    // The send ends as the core tells it.
    void finish(TransferProgress::Stage stage, std::string note = {}) {
        TransferProgress told;
        told.id = 7;
        told.kind = TransferProgress::Kind::Offer;
        told.file = handed.second;
        told.stage = stage;
        told.note = std::move(note);
        events_.publish(told);
    }

    std::map<MEVENT, fs::path> saved;
    std::vector<MEVENT> downloads;
    std::string refuse;  // the account's refusal, if it refuses
    std::pair<MCONTACT, fs::path> handed;
    unsigned handedMode = 0;
    std::string handedContent;
    std::mutex lock;  // over what sendPhoto records

  private:
    CoreEvents& events_;
};

class PhotoApiTest : public ::testing::Test, protected web_test::WebFixture {
  protected:
    // The downloads folder is made up front, and a picture outside it serves the out-of-folder
    // cases. The uploads folder is not created here.
    PhotoApiTest() {
        fs::create_directories(folder / "downloads");
        writeFile(folder / "outside.png", kPng);
    }
    ~PhotoApiTest() override { fs::remove_all(folder); }

    // Each call uses a fresh "p<n>" id from photoIds, so no two receipts share one.
    MEVENT receivePhoto(MCONTACT contact, std::string name) {
        FileRecord file;
        file.fileName = std::move(name);
        ReceiveRequest request{contact,
                               std::string(kRecvFileService),
                               {1700000000, 0, {}, "p" + std::to_string(++photoIds), {}},
                               std::move(file)};
        return passToReceiveChain(0, request);
    }
    static WebRequest of(MEVENT photo) {
        WebRequest request;
        request.method = "GET";
        request.pathParams["event"] = std::to_string(photo);
        return request;
    }
    WebRequest uploadOf(MCONTACT contact, std::string fileName, std::string content) {
        // One contact field and one file part, as the upload route expects. The two-files and
        // no-file cases edit this list.
        WebRequest request = post("");
        request.fields["contact"] = std::to_string(contact);
        request.files.push_back({"file", std::move(fileName), "image/png", std::move(content)});
        return request;
    }
    // The uploads folder holds nothing (the folder itself may stay).
    bool noUploadsLeft() const {
        std::error_code ignored;
        // With the error_code overload, is_empty returns false on an error, so an unreadable
        // folder counts as not empty.
        return !fs::exists(folder / "uploads") || fs::is_empty(folder / "uploads", ignored);
    }

    static fs::path freshFolder() {
        // 8 random bytes give 16 hex characters, a folder of its own for each test.
        std::array<uint8_t, 8> random{};
        fillRandom(random);
        return fs::temp_directory_path() / ("photo-api-test-" + hexEncode(random));
    }

    fs::path folder = freshFolder();
    CoreEvents events;
    PhotoActions photoActions{events};
    // Built after folder, events and photoActions, which it uses, because members are initialised
    // in declaration order.
    app::web::PhotoApi api{events, photoActions, folder / "downloads", folder / "uploads"};
    int photoIds = 0;
};

TEST_F(PhotoApiTest, APictureIsServedByItsSniffedTypeOnlyFromTheDownloads) {
    const MEVENT png = receivePhoto(elliot, "cat.png");
    const MEVENT misnamed = receivePhoto(elliot, "dog.txt");
    const MEVENT notPicture = receivePhoto(elliot, "notes.jpg");
    const MEVENT elsewhere = receivePhoto(elliot, "far.png");
    const MEVENT linked = receivePhoto(elliot, "link.png");
    const MEVENT notSaved = receivePhoto(elliot, "later.png");
    const MEVENT message = receive(elliot, "just text", 1700000001);
    writeFile(folder / "downloads" / "cat.png", kPng);
    writeFile(folder / "downloads" / "dog.txt", kGif);
    writeFile(folder / "downloads" / "notes.jpg", "plain words, no picture");
    fs::create_symlink(folder / "outside.png", folder / "downloads" / "link.png");
    photoActions.saved = {{png, folder / "downloads" / "cat.png"},
                          {misnamed, folder / "downloads" / "dog.txt"},
                          {notPicture, folder / "downloads" / "notes.jpg"},
                          {elsewhere, folder / "outside.png"},
                          {linked, folder / "downloads" / "link.png"},
                          {message, folder / "downloads" / "cat.png"}};

    struct Case {
        const char* what;
        std::string event;
        int status;
        std::string type;
    };
    // The type comes from the bytes, so the misnamed GIF is served as GIF. A file outside the
    // downloads, or a link in them leading outside, is 404. The text message mapped to cat.png is
    // still 404 because it is not a photo.
    const std::vector<Case> cases = {
        {"a saved photo", std::to_string(png), 200, "image/png"},
        {"a wrong extension: its sniffed type", std::to_string(misnamed), 200, "image/gif"},
        {"no picture in the file", std::to_string(notPicture), 415, "application/json"},
        {"a file outside the downloads", std::to_string(elsewhere), 404, "application/json"},
        {"a link in the downloads to outside", std::to_string(linked), 404, "application/json"},
        {"a photo not saved yet", std::to_string(notSaved), 404, "application/json"},
        {"a message, not a photo", std::to_string(message), 404, "application/json"},
        {"no such event", "999999", 404, "application/json"},
        {"not a number", "..%2Fsecret", 404, "application/json"},
        {"a negative number", "-3", 404, "application/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebRequest request = of(0);
        // The event is set as raw text so that non-numbers and escaped separators can be tried.
        request.pathParams["event"] = c.event;
        const WebResponse response = api.picture(request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.contentType, c.type);
        if (c.status == 200) {
            EXPECT_TRUE(response.body == kPng || response.body == kGif);
        }
    }
}

TEST_F(PhotoApiTest, OnlyAReceivedPhotoIsDownloadedAndItSaysWhenItIsThere) {
    const MEVENT photo = receivePhoto(elliot, "cat.png");
    // A text message is not asked for; downloads below holds the photo only.
    EXPECT_EQ(api.download(of(receive(elliot, "text", 1700000002))).status, 404);
    const WebResponse started = api.download(of(photo));
    ASSERT_EQ(started.status, 200);
    // The request went out, but no file is mapped yet, so saved is false.
    EXPECT_EQ(JsonNode::parse(started.body)["saved"].asText(), "false");
    writeFile(folder / "downloads" / "cat.png", kPng);
    photoActions.saved[photo] = folder / "downloads" / "cat.png";
    EXPECT_EQ(JsonNode::parse(api.download(of(photo)).body)["saved"].asText(), "true");
    // Asking again after it is saved still reaches the core, hence the photo twice.
    EXPECT_EQ(photoActions.downloads, (std::vector<MEVENT>{photo, photo}));
}

TEST_F(PhotoApiTest, AnUploadGoesFromAPrivateFileThatLeavesWhenItIsSent) {
    // The name tries to climb out of the uploads; the stored name below keeps no separator.
    const WebResponse response = api.upload(uploadOf(elliot, "../../cat.png", kPng));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(JsonNode::parse(response.body)["transfer"].asText(), "7");
    EXPECT_EQ(photoActions.handed.first, elliot);
    const fs::path file = photoActions.handed.second;
    // Its own name, made safe, in a folder of its own under the uploads.
    EXPECT_EQ(file.filename(), "_.._cat.png");
    // Two levels down: a folder made for this upload, then the file.
    EXPECT_EQ(file.parent_path().parent_path(), folder / "uploads");
    // Only the owner can read the file (0600) or enter its folder (0700).
    EXPECT_EQ(photoActions.handedMode, 0600u);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(photoActions.handedContent, kPng);

    ASSERT_TRUE(fs::exists(file));
    photoActions.finish(TransferProgress::Stage::Uploaded);
    // Uploaded is not the end of the send, so the file stays.
    EXPECT_TRUE(fs::exists(file));
    photoActions.finish(TransferProgress::Stage::Done);
    // Done removes the file and its folder both.
    EXPECT_TRUE(noUploadsLeft());
}

TEST_F(PhotoApiTest, AFailedSendKeptInTheOutboxKeepsItsFile) {
    ASSERT_EQ(api.upload(uploadOf(elliot, "cat.png", kPng)).status, 200);
    photoActions.finish(TransferProgress::Stage::Failed, "it waits in the outbox as #1");
    // A failure whose note says it waits in the outbox keeps the file for the resend.
    EXPECT_TRUE(fs::exists(photoActions.handed.second));
    // The outbox sends it again from there; then it goes.
    photoActions.finish(TransferProgress::Stage::Done);
    EXPECT_TRUE(noUploadsLeft());
}

TEST_F(PhotoApiTest, TheAccountsRefusalIsTheAnswerAndTheFileGoes) {
    photoActions.refuse = "notes.txt is not an image";
    const WebResponse response = api.upload(uploadOf(elliot, "notes.txt", "plain words"));
    // The Failed event published during the hand-over turns the reply into 422 with the account's
    // words.
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(JsonNode::parse(response.body)["error"].asText(), "notes.txt is not an image");
    EXPECT_TRUE(noUploadsLeft());
}

TEST_F(PhotoApiTest, AnUploadTheFaceCannotTakeIsRefusedBeforeTheCore) {
    struct Case {
        const char* what;
        WebRequest request;
        int status;
    };
    WebRequest noFile = uploadOf(elliot, "cat.png", kPng);
    noFile.files.clear();
    WebRequest twoFiles = uploadOf(elliot, "cat.png", kPng);
    twoFiles.files.push_back(twoFiles.files[0]);
    const std::vector<Case> cases = {
        {"an unknown contact", uploadOf(999, "cat.png", kPng), 404},
        {"no contact", uploadOf(0, "cat.png", kPng), 404},
        {"no file", noFile, 400},
        {"two files", twoFiles, 400},
        {"an empty file", uploadOf(elliot, "cat.png", ""), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api.upload(c.request).status, c.status);
    }
    // No case reached sendPhoto, and none left a file behind.
    EXPECT_TRUE(photoActions.handed.second.empty());
    EXPECT_TRUE(noUploadsLeft());
}

TEST_F(PhotoApiTest, AnUploadBeyondTheServersCapIs413) {
    runtime::web::WebServerOptions options;
    options.staticFolder = folder;
    options.maxUploadBytes = 4000;
    runtime::web::LocalWebServer server(options);
    api.route(server);
    ASSERT_TRUE(server.start()) << server.error();
    const uint16_t port = server.port();
    const std::string address = server.address();
    // The token follows "#token=" (7 characters) in the server's address.
    const std::string token = address.substr(address.find("#token=") + 7);
    auto form = [&](const std::string& content) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"contact\"\r\n\r\n" +
               std::to_string(elliot) +
               "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
               "filename=\"cat.png\"\r\nContent-Type: image/png\r\n\r\n" +
               content + "\r\n--XyZ--\r\n";
    };
    // The token, an Origin naming this server, and the multipart boundary used by form().
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Veltrana-Token", token},
        {"Origin", "http://127.0.0.1:" + std::to_string(port)},
        {"Content-Type", "multipart/form-data; boundary=XyZ"}};
    EXPECT_EQ(web_test::rawExchange(
                  port, web_test::requestText("POST", "/api/photo", port, headers, form(kPng)))
                  .status,
              200);
    // 48 bytes of PNG plus 5000 gives 5048, over the 4000-byte cap.
    const std::string big = kPng + std::string(5000, 'x');
    EXPECT_EQ(web_test::rawExchange(
                  port, web_test::requestText("POST", "/api/photo", port, headers, form(big)))
                  .status,
              413);
    // The server's thread may have called sendPhoto, so the lock is held while reading. The
    // content is still the small upload's, so the large one never reached the core.
    std::lock_guard hold(photoActions.lock);
    EXPECT_EQ(photoActions.handedContent, kPng);
}

}  // namespace

namespace {

// One run of the messenger's photo path on a profile on disk: the core's
// transfers and the page's photo routes, with an account whose offline-file
// service writes the picture and counts what it fetched.
class PhotoSession {
  public:
    PhotoSession(const fs::path& profile, std::atomic<int>& fetched)
        : host_(runtime::testing::WaitControl::Mode::Hold, profile),
          api(events_, actions_, profile / "downloads", profile / "uploads") {
        // The account's offline-file service, looked up under module name plus service name. It
        // counts each fetch, writes the PNG to the target, records its size on the event under
        // "ft", and completes the request at once. fetched is captured by reference, so it must
        // outlive the session.
        service_ = runtime::registerTypedService<std::unique_ptr<DownloadRequest>>(
            std::string(web_test::kModule) + std::string(kOfflineFileService),
            [&fetched](std::unique_ptr<DownloadRequest>& request) -> intptr_t {
                ++fetched;
                writeFile(wideToUtf8(request->targetPath), kPng);
                setEventValue(request->event, "ft", static_cast<uint32_t>(kPng.size()));
                completeDownloadRequest(*request);
                return 0;
            });
    }

    // Saved into the downloads as the page asks for it: done once the
    // account's service has answered (it answers at once).
    void save(MEVENT photo) {
        const WebResponse started = api.download(ofPhoto(photo));
        ASSERT_EQ(started.status, 200) << started.body;
    }
    WebResponse picture(MEVENT photo) { return api.picture(ofPhoto(photo)); }
    bool savedNow(MEVENT photo) {
        return JsonNode::parse(api.download(ofPhoto(photo)).body)["saved"].asText() == "true";
    }

    static WebRequest ofPhoto(MEVENT photo) {
        WebRequest request;
        request.method = "GET";
        request.pathParams["event"] = std::to_string(photo);
        return request;
    }

  private:
    // The paths WebActions takes in the messenger, on the core's transfers.
    class TransferActions : public web_test::RecordingActions {
      public:
        explicit TransferActions(app::Transfers& transfers) : transfers_(transfers) {}
        ActionResult downloadPhoto(MEVENT photo) override {
            const std::string error = transfers_.saveIntoDownloads(photo);
            // An empty error text from the transfers means the save was taken.
            return {error.empty(), error, false};
        }
        std::optional<fs::path> photoFile(MEVENT photo) override {
            return transfers_.savedInDownloads(photo);
        }

      private:
        app::Transfers& transfers_;
    };

    runtime::testing::TestHost host_;
    CoreEvents events_;
    app::Transfers transfers_{events_};
    TransferActions actions_{transfers_};

  public:
    app::web::PhotoApi api;

  private:
    // Declared last, so it is destroyed first and the service's registration ends before the
    // session's other members go.
    runtime::Subscription service_;
};

// A photo the page saved is served in the next session from the file saved
// then, by the event's id, with no new transfer; a file gone, changed or
// swapped for a link that leads outside is fetched again under a new name.
TEST(PhotoAcrossSessions, APhotoSavedInAnEarlierSessionIsServedWithoutANewTransfer) {
    enum class Then { Kept, Removed, Rewritten, LinkedOutside };
    struct Case {
        const char* what;
        Then then;
        bool servedAsSaved;
    };
    const std::vector<Case> cases = {
        {"kept as it was saved", Then::Kept, true},
        {"removed since", Then::Removed, false},
        {"written over since", Then::Rewritten, false},
        {"a link to outside the downloads in its place", Then::LinkedOutside, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own profile, so fetch counts and file names do not carry over between
        // cases.
        runtime::testing::TempProfileFolder profile;
        const fs::path saved = profile.path() / "downloads" / "cat.png";
        std::atomic<int> fetched{0};
        MEVENT photo = 0;
        {
            // The first session is scoped so that it is fully destroyed before the saved file is
            // changed.
            PhotoSession first(profile.path(), fetched);
            FileRecord file;
            file.fileName = "cat.png";
            photo = passToReceiveChain(0, ReceiveRequest{addContact(web_test::kModule, false),
                                                         std::string(kRecvFileService),
                                                         {1700000000, 0, {}, "p1", {}},
                                                         std::move(file)});
            first.save(photo);
            ASSERT_EQ(fetched, 1);
            EXPECT_EQ(first.picture(photo).body, kPng);
        }
        switch (c.then) {
            case Then::Kept:
                break;
            case Then::Removed:
                fs::remove(saved);
                break;
            case Then::Rewritten:
                // The content and length change while the name stays the same.
                writeFile(saved, kPng + "more");
                break;
            case Then::LinkedOutside:
                writeFile(profile.path() / "outside.png", kPng);
                fs::remove(saved);
                // The saved name now leads outside the downloads.
                fs::create_symlink(profile.path() / "outside.png", saved);
                break;
        }

        PhotoSession second(profile.path(), fetched);
        const WebResponse before = second.picture(photo);
        // Only the untouched file is served as saved. Every change makes the picture 404 until it
        // is fetched again.
        EXPECT_EQ(before.status, c.servedAsSaved ? 200 : 404);
        if (c.servedAsSaved) {
            EXPECT_EQ(before.contentType, "image/png");
            EXPECT_EQ(before.body, kPng);
            EXPECT_TRUE(second.savedNow(photo));
            EXPECT_EQ(fetched, 1);
            // A kept file needs no second fetch, so the re-save checks below do not apply.
            continue;
        }
        second.save(photo);
        EXPECT_EQ(fetched, 2);
        const WebResponse after = second.picture(photo);
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, kPng);
        // Fetched again under its own name when that is free, else beside
        // what is there, which stays as it was.
        const fs::path again =
            c.then == Then::Removed ? saved : saved.parent_path() / "cat (2).png";
        EXPECT_EQ(readFile(again), kPng);
        if (c.then == Then::Rewritten) {
            // The rewritten file is left as it was, beside the new "cat (2).png".
            EXPECT_EQ(readFile(saved), kPng + "more");
        }
        if (c.then == Then::LinkedOutside) {
            EXPECT_TRUE(fs::is_symlink(saved));
        }
        EXPECT_TRUE(second.savedNow(photo));
        // Asking once more after the refetch does not fetch a third time.
        EXPECT_EQ(fetched, 2);
    }
}

}  // namespace
