// Sending photos: what OfferFile takes, the upload and its multipart body,
// the message that carries the photo, and the file acknowledgements. The
// account is marked online without a worker, so that each send thread is the
// only thread of the account.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/json.h"
#include "host/settings.h"
#include "host/ui.h"
#include "host/utils.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"
#include "runtime/frame/account_lifecycle.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/scripted_http.h"
#include "runtime/testing/test_host.h"
#include "send/photo_upload.h"

namespace {

namespace fs = std::filesystem;

// The module name of the one account the fixture creates; settings, contacts and acknowledgements
// are all keyed by it.
constexpr const char* kModule = "Quorvel1";
// The three request paths of one photo send, in the order they are made: ask for an upload
// address, upload the file to it, then post the message that carries the returned token.
constexpr const char* kUploadUrlPath = "api/photosV2/getUploadUrl";
constexpr const char* kUploadPath = "upload/u1";
constexpr const char* kSendPath = "api/messagesV2/send";
// The exact text of the warning box shown when an offered file is not one of the accepted image
// types.
constexpr const wchar_t* kRefusal = L"Quorvel accepts only images: JPG, PNG, GIF, BMP or WEBP.";

// Only the text after the last point of the whole path counts, compared without regard to case, so
// a point inside a folder name does not make an extension, and a path with no point or a trailing
// point is refused.
TEST(PhotoUploadPieces, AcceptedImagesByTheTextAfterTheLastPoint) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"/home/a/cat.jpg", true},
        {L"cat.jpeg", true},
        {L"cat.png", true},
        {L"cat.gif", true},
        {L"cat.bmp", true},
        {L"cat.webp", true},
        {L"CAT.JPG", true},
        {L"cat.WebP", true},
        {L"cat.txt", false},
        {L"cat", false},
        {L"cat.jpg.exe", false},
        {L"/photos.jpg/cat", false},
        {L"C:\\pics.png\\cat", false},
        {L"cat.", false},
        {L"", false},
    };
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ(IsAcceptedImage(path), accepted) << wideToUtf8(path);
}

// Both slash and backslash end a folder, in any mix, so the name announced is what follows the
// last one of either.
TEST(PhotoUploadPieces, TheFileIsAnnouncedByItsOwnNameOnly) {
    EXPECT_EQ(PhotoFileName(L"/home/ann/pics/cat.jpg"), L"cat.jpg");
    EXPECT_EQ(PhotoFileName(L"C:\\Users\\ann\\cat.jpg"), L"cat.jpg");
    EXPECT_EQ(PhotoFileName(L"mixed\\dir/cat.jpg"), L"cat.jpg");
    EXPECT_EQ(PhotoFileName(L"cat.jpg"), L"cat.jpg");
}

// Only the double quote, CR and LF turn into their percent forms, and a percent sign already in
// the name stays as it is, so an existing %22 is not escaped a second time.
TEST(PhotoUploadPieces, FormDataNamesEscapeOnlyQuoteCarriageReturnAndLineFeed) {
    EXPECT_EQ(EscapeFormDataName("plain name-1_\xc3\xa4.jpg"), "plain name-1_\xc3\xa4.jpg");
    EXPECT_EQ(EscapeFormDataName("a\"b\r\nc%22.jpg"), "a%22b%0D%0Ac%22.jpg");
}

// Utf8Prefix never splits a multi-byte character: with a limit of 3, "ab" followed by a two-byte
// character gives "ab", which drops the whole character and not just its second byte.
TEST(PhotoUploadPieces, LoggedReplyIsCutAtAWholeCharacter) {
    EXPECT_EQ(Utf8Prefix("abc", 200), "abc");
    EXPECT_EQ(Utf8Prefix("ab\xc3\xa4", 3), "ab");
    EXPECT_EQ(Utf8Prefix("a\xf0\x9f\x98\x80"
                         "b",
                         4),
              "a");  // a four-byte character
    EXPECT_EQ(Utf8Prefix(std::string(300, 'x'), 200).size(), 200u);
    // No UTF-8 at the cut: a reply of stray continuation bytes is still
    // logged, not cut away to nothing.
    EXPECT_EQ(Utf8Prefix(std::string(300, '\xa4'), 200), std::string(200, '\xa4'));
    // The ten continuation bytes after 'a' belong to no lead byte, so the cut at 6 keeps 'a' plus
    // five of them and does not back up to 'a' alone.
    EXPECT_EQ(Utf8Prefix("a" + std::string(10, '\x90'), 6), "a" + std::string(5, '\x90'));
}

// Members are initialised in declaration order, so the scripted HTTP and the profile folder exist
// before the host and before the account that the host creates.
class SendPhotoTest : public ::testing::Test {
  protected:
    runtime::testing::ScriptedHttp http;
    runtime::testing::TempProfileFolder folder;
    runtime::testing::TestHost host;
    CQuorvelProto& account = host.createAccount<CQuorvelProto>(pluginObject, kModule, L"One");
    MCONTACT friendContact = 0;

    void SetUp() override {
        {
            // The session fields are written under sessionLock, the same lock the other tests hold
            // when they read them.
            HostLockGuard guard(account.sessionLock);
            account.sessionKey = "SK";
            account.sessionSecret = "SS";
        }
        account.isOnline = true;
        friendContact = addContact(kModule, false);
        // The user id is what a private contact's conversation id derives from; a contact without
        // one fails to send, as the stranger test below shows.
        writeSetting(friendContact, kModule, keys::kUid, "123");
        DefaultAnswers();
    }
    // The newest rule answers: these win over whatever a test set before.
    void DefaultAnswers() {
        // The upload reply holds a single photo child with the token TOK, which the send step must
        // put into its attachments JSON.
        http.on(kUploadUrlPath)
            .reply(200, R"({"upload_url":"https://upload.quorvel.example/upload/u1"})");
        http.on(kUploadPath).reply(200, R"({"photos":{"88":{"token":"TOK"}}})");
        http.on(kSendPath).reply(200, R"({"message_id":"M1"})");
    }

    // Writes the given bytes to a file in the temporary folder and returns its path in wide form;
    // the default bytes look like a JPEG, but IsAcceptedImage judges by the name alone.
    std::wstring Image(const std::string& name, const std::string& bytes = "\xff\xd8\xff-jpeg") {
        const fs::path file = folder.path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return utf8ToWide(file.string());
    }
    // Offers as the host does and waits until the send thread has ended.
    intptr_t Offer(MCONTACT contact, const wchar_t* description, std::vector<std::wstring> files) {
        // OfferFile runs through hostCall, as the host would call it, and gets a span over the
        // local vector, which lives until Offer returns.
        const intptr_t handle = host.hostCall(
            [&] { return account.OfferFile(contact, description, std::span(files)); });
        // Waiting for the account threads makes every acknowledgement, request and log line of the
        // send visible to the checks that follow.
        EXPECT_TRUE(runtime::waitForAccountThreads(account));
        return handle;
    }
    // Keeps only the results of file acknowledgements, in the order they came, and checks along
    // the way that each one is for this handle and module and carries no parameter.
    std::vector<AckResult> FileAcks(intptr_t handle) const {
        std::vector<AckResult> results;
        for (const Ack& ack : host.acks()) {
            if (ack.type != AckType::File)
                continue;
            EXPECT_EQ(ack.handle, handle);
            EXPECT_EQ(ack.module, kModule);
            EXPECT_TRUE(std::holds_alternative<std::monostate>(ack.param));
            results.push_back(ack.result);
        }
        return results;
    }
    // The set is copied under sentIdsLock, so the caller compares a snapshot.
    std::set<std::string> SentIds() {
        HostLockGuard guard(account.sentIdsLock);
        return account.sentMessageIds;
    }
};

// A handle of 0 means nothing was started: offline, an empty list and an empty path each return 0
// with no acknowledgement, no box and no request.
TEST_F(SendPhotoTest, NothingIsOfferedOfflineOrWithoutAFile) {
    const std::wstring image = Image("a.jpg");
    account.isOnline = false;
    EXPECT_EQ(Offer(friendContact, L"x", {image}), 0);
    account.isOnline = true;
    EXPECT_EQ(Offer(friendContact, L"x", {}), 0);
    EXPECT_EQ(Offer(friendContact, L"x", {L""}), 0);
    EXPECT_TRUE(host.acks().empty());
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_TRUE(http.requests().empty());
}

// The refusal comes before any acknowledgement; the box has the account's display name as its
// caption and no owner window, and the handle is 0.
TEST_F(SendPhotoTest, AFileThatIsNoImageIsRefusedWithAMessageBox) {
    const std::wstring text = Image("notes.txt", "hello");
    EXPECT_EQ(Offer(friendContact, nullptr, {text}), 0);
    const auto boxes = host.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kRefusal);
    EXPECT_EQ(boxes[0].caption, L"One");
    EXPECT_EQ(boxes[0].style, mb::kOk | mb::kIconWarning);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_TRUE(host.acks().empty());
    EXPECT_TRUE(http.requests().empty());
}

// Only the first of the offered images is sent; the acknowledgements run started, uploaded,
// success, and the message id from the send reply is recorded.
TEST_F(SendPhotoTest, ASuccessfulTransferOfTheFirstOfThreeImages) {
    const std::vector<std::wstring> files = {Image("first.jpg"), Image("second.png"),
                                             Image("third.gif")};
    const intptr_t handle = Offer(friendContact, L"look \u00e4", files);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(FileAcks(handle),
              (std::vector<AckResult>{AckResult::FileStarted, AckResult::FileUploaded,
                                      AckResult::Success}));
    EXPECT_EQ(SentIds(), (std::set<std::string>{"M1"}));
    // A successful send sets the wake event exactly once: the first zero-timeout wait takes the
    // signal, so the second one finds the event clear.
    EXPECT_TRUE(account.wakeEvent.wait(0));
    EXPECT_FALSE(account.wakeEvent.wait(0));  // exactly one signal

    const auto uploads = http.requestsTo(kUploadPath);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].body.find("filename=\"first.jpg\""), std::string::npos);
    EXPECT_EQ(uploads[0].timeoutMs, 120000);
    EXPECT_EQ(uploads[0].flags, http::kApiFlags | http::kSecret);  // a one-time address
    EXPECT_FALSE(uploads[0].header("User-Agent").empty());
    const auto posts = http.requestsTo(kSendPath);
    ASSERT_EQ(posts.size(), 1u);
    // The description goes out as UTF-8, with the ä as two bytes, and cnv_id is the conversation
    // id derived from the friend's user id 123.
    EXPECT_EQ(posts[0].params().at("text"), "look \xc3\xa4");
    EXPECT_EQ(posts[0].params().at("cnv_id"), "UFJJVkFURToxMjM=");
    EXPECT_EQ(posts[0].params().at("attachments"),
              R"({"attachments":[{"type":"UPLOADED_PHOTO","token":"TOK"}]})");
}

// The name has a quote, CR, LF and an upper-case extension; the body must escape the name, give
// image/png as the type and keep every binary byte, the NUL included, unchanged.
TEST_F(SendPhotoTest, TheMultipartBodyByteForByteWithAnEscapedName) {
    const std::string bytes("\x89PNG\r\n\x1a\n\0data", 13);
    const std::wstring image = Image("say \"hi\"\r\nnow.PNG", bytes);
    ASSERT_NE(Offer(friendContact, nullptr, {image}), 0);
    const auto uploads = http.requestsTo(kUploadPath);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string type = uploads[0].header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u);
    const std::string boundary = type.substr(prefix.size());
    // The 19 characters are the fixed prefix checked on the next line, followed by 32 more
    // characters whose content is not checked.
    EXPECT_EQ(boundary.size(), 19u + 32u);
    EXPECT_EQ(boundary.rfind("----VeltranaQuorvel", 0), 0u);
    EXPECT_EQ(uploads[0].body,
              "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"pic1\"; "
                  "filename=\"say %22hi%22%0D%0Anow.PNG\"\r\nContent-Type: image/png\r\n\r\n" +
                  bytes + "\r\n--" + boundary + "--\r\n");
    // Every upload has a boundary of its own.
    ASSERT_NE(Offer(friendContact, nullptr, {image}), 0);
    EXPECT_NE(http.requestsTo(kUploadPath).at(1).header("Content-Type"), type);
}

TEST_F(SendPhotoTest, TheTokenOfTheFirstChildThatHasOne) {
    // The children of photos are tried in order and one with an empty token is passed over, so the
    // token of the second child is the one sent.
    http.on(kUploadPath).reply(200, R"({"photos":{"1":{"token":""},"2":{"token":"SECOND"}}})");
    ASSERT_NE(Offer(friendContact, nullptr, {Image("a.jpg")}), 0);
    const auto posts = http.requestsTo(kSendPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].params().at("attachments").find("SECOND"), std::string::npos);
}

// Each case changes one rule, runs one send and then restores the defaults; early failures come
// right after FileStarted, while a refused post fails only after FileUploaded.
TEST_F(SendPhotoTest, FailuresEndWithAcknowledgementOneAndALogLine) {
    struct Case {
        const char* name;
        std::function<void(runtime::testing::ScriptedHttp&)> arrange;
        bool existingFile;
        std::vector<AckResult> acks;
        std::vector<std::string> logLines;
    };
    const std::vector<AckResult> early{AckResult::FileStarted, AckResult::Failed};
    const std::vector<AckResult> late{AckResult::FileStarted, AckResult::FileUploaded,
                                      AckResult::Failed};
    const Case cases[] = {
        {"upload answered 500",
         [](runtime::testing::ScriptedHttp& http) { http.on(kUploadPath).reply(500, "oops"); },
         true,
         early,
         {"photo upload failed: HTTP 500", "cannot upload "}},
        {"upload not answered",
         [](runtime::testing::ScriptedHttp& http) { http.on(kUploadPath).noReply(); },
         true,
         early,
         {"photo upload failed: HTTP 0"}},
        {"upload reply without a token",
         [](runtime::testing::ScriptedHttp& http) {
             // The reply has a photo child with no token field in it, and the log line quotes the
             // whole reply.
             http.on(kUploadPath).reply(200, R"({"photos":{"1":{}}})");
         },
         true,
         early,
         {R"(photo upload returned no token: {"photos":{"1":{}}})"}},
        {"no upload address",
         [](runtime::testing::ScriptedHttp& http) {
             http.on(kUploadUrlPath).reply(200, R"({"error_code":3})");
         },
         true,
         early,
         {"getUploadUrl returned no upload_url", "cannot upload "}},
        {"upload address in clear",
         [](runtime::testing::ScriptedHttp& http) {
             // The address is refused for its http scheme before any upload is sent to it.
             http.on(kUploadUrlPath)
                 .reply(200, R"({"upload_url":"http://upload.quorvel.example/upload/u1"})");
         },
         true,
         early,
         {"upload refused: the upload address is not an https address", "cannot upload "}},
        {"file missing",
         [](runtime::testing::ScriptedHttp&) {},
         false,
         early,
         {"cannot open ", "cannot upload "}},
        {"post refused",
         [](runtime::testing::ScriptedHttp& http) {
             http.on(kSendPath).reply(200, R"({"error_code":9,"error_msg":"Flood control"})");
         },
         true,
         late,
         {"sending the photo failed: Flood control"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(http);
        // Acknowledgements and log are cleared for each case, so each case's checks see only its
        // own send.
        host.clearAcks();
        host.clearLog();
        const std::wstring path =
            c.existingFile ? Image("x.jpg") : utf8ToWide((folder.path() / "gone.jpg").string());
        const intptr_t handle = Offer(friendContact, nullptr, {path});
        ASSERT_NE(handle, 0);
        EXPECT_EQ(FileAcks(handle), c.acks);
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(host.logContains(line)) << line;
        EXPECT_TRUE(SentIds().empty());
        DefaultAnswers();
    }
}

// The size comes from the file system and is checked before the service is
// asked for an address; the large files are sparse, so a read of one would
// show as time and memory, and no request at all is made for them.
TEST_F(SendPhotoTest, TheSizeDecidesBeforeAnyReadOrRequest) {
    struct Case {
        const char* name;
        std::optional<int32_t> setting;  // "MaxPhotoBytes"; nothing: absent
        uint64_t size;
        bool sent;
        const char* logLine;  // besides "cannot upload"; nullptr: none
    };
    // 16 shifted left by 20 gives 16777216 bytes, the limit that applies when the setting is
    // absent or 0.
    constexpr uint64_t kDefault = 16u << 20;
    // An empty file fails with no line beyond "cannot upload"; in the last case the log shows
    // 2147483648 in full, one past the largest signed 32-bit value.
    const Case cases[] = {
        {"empty file", std::nullopt, 0, false, nullptr},
        {"the default limit exactly", std::nullopt, kDefault, true, nullptr},
        {"one byte over the default", std::nullopt, kDefault + 1, false,
         "photo too large: 16777217 bytes, the service takes at most 16777216"},
        {"over a lower setting", 1000, 1001, false,
         "photo too large: 1001 bytes, the service takes at most 1000"},
        {"a setting of 0 reads as the default", 0, kDefault + 1, false,
         "photo too large: 16777217 bytes, the service takes at most 16777216"},
        {"over a signed 32-bit length", 0x7fffffff, uint64_t{1} << 31, false,
         "photo too large: 2147483648 bytes, the service takes at most 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            writeSetting(0, kModule, keys::kMaxPhotoBytes, *c.setting);
        else
            deleteSetting(0, kModule, keys::kMaxPhotoBytes);
        const fs::path file = folder.path() / "sized.jpg";
        // The file is truncated and then resized, so a large size makes a sparse file without
        // writing its bytes.
        std::ofstream(file, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(file, c.size);
        host.clearAcks();
        host.clearLog();
        http.clearRequests();

        const intptr_t handle = Offer(friendContact, nullptr, {utf8ToWide(file.string())});
        EXPECT_EQ(FileAcks(handle).back(), c.sent ? AckResult::Success : AckResult::Failed);
        if (c.sent) {
            ASSERT_EQ(http.requestsTo(kUploadPath).size(), 1u);
            // The multipart body wraps the whole file, so it is longer than the file by its
            // headers and boundaries.
            EXPECT_GT(http.requestsTo(kUploadPath)[0].body.size(), c.size);
        } else {
            // A refused size makes no request at all, not even for an upload address, and the file
            // is never opened.
            EXPECT_TRUE(http.requests().empty());
            EXPECT_TRUE(host.logContains("cannot upload "));
            EXPECT_FALSE(host.logContains("cannot open "));
        }
        if (c.logLine) {
            EXPECT_TRUE(host.logContains(c.logLine)) << c.logLine;
        }
        fs::remove(file);
    }
}

// A file cut while it is being sent is a short read: the upload ends without
// a reply and "cannot upload" is the one line about it.
TEST_F(SendPhotoTest, AFileCutDuringTheUploadFailsWithoutAnotherLine) {
    const std::wstring image = Image("shrinks.jpg", std::string(100000, 'j'));
    // The file shrinks from 100000 to 10 bytes inside the reply to the address request, after its
    // size was read and before the upload reads it.
    http.on(kUploadUrlPath).respond([&](const runtime::testing::RecordedRequest&) {
        fs::resize_file(wideToUtf8(image), 10);  // after the size was taken
        return HttpReply{200, R"({"upload_url":"https://upload.quorvel.example/upload/u1"})", {}};
    });
    const intptr_t handle = Offer(friendContact, nullptr, {image});
    EXPECT_EQ(FileAcks(handle),
              (std::vector<AckResult>{AckResult::FileStarted, AckResult::Failed}));
    EXPECT_TRUE(host.logContains("cannot upload "));
    EXPECT_FALSE(host.logContains("cannot open "));
    // The short read ends the send before any HTTP failure line or message post.
    EXPECT_FALSE(host.logContains("photo upload failed"));
    EXPECT_TRUE(http.requestsTo(kSendPath).empty());
}

TEST_F(SendPhotoTest, AContactWithoutAConversationFailsBeforeAnyRequest) {
    // A new contact with neither a user id nor a conversation id has no conversation, so the send
    // fails right after FileStarted and the log names the contact's handle.
    const MCONTACT stranger = addContact(kModule, false);
    const intptr_t handle = Offer(stranger, nullptr, {Image("a.jpg")});
    EXPECT_EQ(FileAcks(handle),
              (std::vector<AckResult>{AckResult::FileStarted, AckResult::Failed}));
    EXPECT_TRUE(host.logContains("no conversation for contact " + std::to_string(stranger)));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(SendPhotoTest, APhotoGoesToAChatRoomByItsConversation) {
    const MCONTACT room = addContact(kModule, false);
    // With ChatRoom set to 1, the stored ConvId is sent as cnv_id unchanged instead of one derived
    // from a user id.
    writeSetting(room, kModule, keys::kChatRoom, uint8_t{1});
    writeSetting(room, kModule, keys::kConvId, "ROOM=");
    const intptr_t handle = Offer(room, L"for all", {Image("a.jpg")});
    EXPECT_EQ(FileAcks(handle).back(), AckResult::Success);
    EXPECT_EQ(http.requestsTo(kSendPath).at(0).params().at("cnv_id"), "ROOM=");
}

}  // namespace
