// No password, token, session key or session secret in any log line or in
// any file of the profile after a password login and a token login; no upload
// address or photo token after a photo was sent, and no picture address in the
// log after one was received and downloaded (the history keeps that address:
// it is what fetches the picture later).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/contacts.h"
#include "runtime/store/history_admin.h"

#include "runtime/net/network_settings.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/transfers/file_transfers.h"
#include "sim/image.h"
#include "tests/e2e_session/session_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SecretsTest : public SessionFixture {
  protected:
    runtime::testing::TempProfileFolder folder;
};

TEST_F(SecretsTest, NeitherLogNorProfileHoldsASecret) {
    const std::string password = "pw-Secret-7781";
    startHost(folder.path());
    const std::string uid = sim().state().addUser({"", {"ann"}, password, "Ann", "", ""});
    const std::string bob = sim().state().addUser({"", {"bob"}, "pw", "Bob", "", ""});
    sim().state().addFriendship(uid, bob);
    writeSetting(0, kModule, "Login", L"ann");
    writeSetting(0, kModule, "Password", std::string_view(password));
    // Every host of the service, the upload and picture hosts too.
    writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                 std::string_view("::127.0.0.1:" + std::to_string(sim().port())));

    std::vector<std::string> secrets{password};
    auto noteSession = [&] {
        // The key the plug-in used, and the secret the service gave with it.
        const auto used = sim().requests().withPath("api/friends/get");
        ASSERT_FALSE(used.empty());
        const std::string key = used.back().param("session_key");
        ASSERT_FALSE(key.empty());
        secrets.push_back(key);
        secrets.push_back(sim().state().session(key).secret);
    };
    ASSERT_TRUE(goOnline());  // by password
    secrets.push_back(storedToken());
    noteSession();
    goOffline();
    quorvel_sim::PostSpec photo;
    photo.author = bob;
    photo.peer = uid;
    photo.text = "a picture";
    photo.photos.push_back({quorvel_sim::makePng(8, 8, 1), true});
    sim().state().post(photo);
    ASSERT_TRUE(goOnline());  // by token
    noteSession();

    // A photo out: its upload address and photo token are secrets.
    const auto bobs = findContactsBySetting(kModule, "UID", bob);
    ASSERT_EQ(bobs.size(), 1u);
    const auto picture = folder.path() / "cat.png";
    std::ofstream(picture, std::ios::binary) << quorvel_sim::makePng(8, 8, 2);
    runtime::FileOffer offer(account(), bobs[0], L"", {picture.wstring()});
    ASSERT_TRUE(offer.wait());
    ASSERT_EQ(offer.wait()->stage, runtime::OfferStatus::Stage::Sent);
    std::vector<std::string> uploadIds;
    for (const auto& request : sim().requests().all()) {
        if (request.path.starts_with("upload/"))
            uploadIds.push_back(request.path.substr(7));
    }
    ASSERT_EQ(uploadIds.size(), 1u);
    secrets.push_back(uploadIds[0]);
    const auto sends = sim().requests().withPath("api/messagesV2/send");
    ASSERT_EQ(sends.size(), 1u);
    const std::string attachments = sends[0].param("attachments");
    const auto tokenAt = attachments.find("pt-");
    ASSERT_NE(tokenAt, std::string::npos) << attachments;
    secrets.push_back(attachments.substr(tokenAt, attachments.find('"', tokenAt) - tokenAt));

    // A photo in, downloaded: its address stays out of the log.
    std::vector<std::string> logOnly;
    for (const StoredEvent& event : runtime::listContactEvents(bobs[0])) {
        if (event.type != kEventTypeFile)
            continue;
        logOnly.push_back(event.file->address);
        runtime::FileDownload download(event.id, folder.path() / "in.png");
        EXPECT_EQ(download.wait().state, runtime::DownloadStatus::State::Completed);
    }
    ASSERT_EQ(logOnly.size(), 1u);
    goOffline();
    ASSERT_EQ(sim().requests().count("api/auth/loginByToken"), 1u);

    const std::vector<std::string> log = logTexts();
    stopHost();  // closes the log file and the profile
    ASSERT_FALSE(log.empty());

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string bytes = ReadFile(entry.path());
        for (const std::string& secret : secrets) {
            ASSERT_GE(secret.size(), 8u);
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds a secret";
        }
    }
    EXPECT_GE(files, 2u);  // at least the settings and the log file
    secrets.insert(secrets.end(), logOnly.begin(), logOnly.end());
    for (const std::string& line : log) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
