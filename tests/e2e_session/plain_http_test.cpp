// A service that tries to move the account onto plain HTTP gets nowhere: an
// "api_server" or "upload_url" that is http://, a picture host redirecting to
// http://, a login redirected by 307 to http:// on another host. Beside the
// simulator a plain listener takes every connection to port 80 and must see
// none. A picture host's redirect to https is followed, and the log names
// where the picture came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/history.h"
#include "host/utils.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/transfers/file_transfers.h"
#include "sim/image.h"
#include "tests/e2e_session/fault_table_fixture.h"
#include "tests/runtime_net/plain_listener.h"

namespace fault_table {
namespace {

namespace fs = std::filesystem;
using quorvel_sim::FaultKind;

enum class Path { Login, Upload, Picture };

enum class Outcome {
    OnlineAtTheBase,    // online; every later request goes to the fixed base address
    LoginFailed,        // login failure, reason 2; offline
    PhotoFailed,        // transfer failed, the refusal among its reasons; nothing posted
    DownloadFailed,     // no completion, no file
    DownloadCompleted,  // the picture saved, the log names where it came from
};

struct Case {
    const char* name;
    Path path;
    quorvel_sim::FaultSpec fault;  // "{photo}" in its location: the picture's id
    Outcome outcome;
    const char* logged;  // the start of a log line the case must leave
};

quorvel_sim::FaultSpec Member(const char* path, const char* name, const char* value) {
    return {.path = path, .kind = FaultKind::Member, .member = name, .value = value};
}
quorvel_sim::FaultSpec Redirect(const char* path, int status, const char* location) {
    return {
        .path = path, .kind = FaultKind::Redirect, .redirectStatus = status, .location = location};
}

const Case kCases[] = {
    {"ApiServerInClear", Path::Login,
     Member("api/auth/login", "api_server", "http://apis.quorvel.example/"),
     Outcome::OnlineAtTheBase,
     "api server refused, not an https address: http://apis.quorvel.example/"},
    {"LoginRedirectedToAnotherHostInClear", Path::Login,
     Redirect("api/auth/login", 307, "http://collector.example/api/auth/login"),
     Outcome::LoginFailed,
     "HTTP POST https://api.quorvel.example/ (credentials) -> no reply (307 redirect to "
     "http://collector.example/ (credentials) not followed)"},
    {"UploadAddressInClear", Path::Upload,
     Member("api/photosV2/getUploadUrl", "upload_url", "http://upload.quorvel.example/upload/1"),
     Outcome::PhotoFailed, "upload refused: the upload address is not an https address"},
    {"PictureRedirectedInClear", Path::Picture,
     Redirect("getImage", 302, "http://pics.quorvel.example/getImage?photoId={photo}"),
     Outcome::DownloadFailed,
     "HTTP GET https://pics.quorvel.example/getImage -> no reply (redirect to "
     "http://pics.quorvel.example/getImage refused: not https)"},
    {"PictureRedirectedToAnotherHttpsHost", Path::Picture,
     Redirect("getImage", 302, "https://cdn.quorvel.example/getImage?photoId={photo}"),
     Outcome::DownloadCompleted, "HTTP GET https://pics.quorvel.example/getImage -> 200, "},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class PlainHttp : public AccountFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // Port 80 of any host reaches the plain listener, every other the simulator.
        writeSetting(0, runtime::net::kNetworkModule, runtime::net::kConnectToKey,
                     std::string_view(":80:127.0.0.1:" + std::to_string(plain_.port()) +
                                      "\n::127.0.0.1:" + std::to_string(sim().port())));
    }

    // Ann online with a picture from Bob; gives the picture's event.
    MEVENT ReceivePicture() {
        EXPECT_TRUE(goOnline());
        post(bob, ann, "a picture", {picture_});
        runRound();
        for (const StoredEvent& event : history(bob)) {
            if (event.type == kEventTypeFile)
                return event.id;
        }
        ADD_FAILURE() << "no picture arrived";
        return 0;
    }

    void ExerciseLogin(Outcome outcome) {
        const std::size_t from = ackCount();
        if (outcome == Outcome::LoginFailed) {
            EXPECT_FALSE(goOnline());
            const auto failure =
                awaitAck(from, [](const Ack& ack) { return ack.type == AckType::Login; });
            ASSERT_TRUE(failure);
            EXPECT_EQ(std::get<int64_t>(failure->param), 2);
            return;
        }
        ASSERT_TRUE(goOnline());
        runRound();
        // Friends, conversations: every session request after the login.
        const auto requests = sim().requests().all();
        std::size_t sessionRequests = 0;
        for (const auto& request : requests) {
            if (request.path.starts_with("api/auth/"))
                continue;
            ++sessionRequests;
            EXPECT_EQ(request.host, "api.quorvel.example") << request.path;
        }
        EXPECT_GE(sessionRequests, 2u);
    }

    void ExerciseUpload() {
        ASSERT_TRUE(goOnline());
        const fs::path file = folder_.path() / "cat.png";
        std::ofstream(file, std::ios::binary) << quorvel_sim::makePng(16, 12, 3);
        runtime::FileOffer offer(account(), contactOf(bob), L"a cat", {file.wstring()});
        ASSERT_NE(offer.handle(), 0);
        const auto status = offer.wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->stage, runtime::OfferStatus::Stage::Failed);
        bool named = false;
        for (const std::string& reason : status->reasons)
            named = named || reason.starts_with(GetParam().logged);
        EXPECT_TRUE(named) << "the user is not told why";
        EXPECT_EQ(serviceCount(bob, "a cat"), 0u);
    }

    void ExercisePicture(Outcome outcome, MEVENT picture) {
        const fs::path target = folder_.path() / "picture.png";
        runtime::FileDownload download(picture, target);
        const auto status = download.wait();
        if (outcome == Outcome::DownloadFailed) {
            EXPECT_EQ(status.state, runtime::DownloadStatus::State::Failed);
            EXPECT_FALSE(fs::exists(target));
            return;
        }
        EXPECT_EQ(status.state, runtime::DownloadStatus::State::Completed);
        EXPECT_EQ(ReadFile(target), picture_);
        EXPECT_TRUE(logLine(GetParam().logged)
                        .ends_with(" bytes, from https://cdn.quorvel.example/getImage"))
            << logLine(GetParam().logged);
    }

    net_test::PlainListener plain_;
    std::string picture_ = quorvel_sim::makePng(32, 24, 5);
    runtime::testing::TempProfileFolder folder_;
};

TEST_P(PlainHttp, NothingGoesOutInClear) {
    const Case& c = GetParam();
    quorvel_sim::FaultSpec fault = c.fault;
    MEVENT picture = 0;
    if (c.path == Path::Picture) {
        picture = ReceivePicture();
        ASSERT_NE(picture, 0u);
        const std::optional<StoredEvent> event = readEvent(picture);
        ASSERT_TRUE(event && event->file);
        const std::string& address = event->file->address;
        const std::string id = address.substr(address.find("photoId=") + 8);
        fault.location.replace(fault.location.find("{photo}"), 7, id.substr(0, id.find('&')));
    }
    sim().faults().add(fault);

    switch (c.path) {
        case Path::Login:
            ExerciseLogin(c.outcome);
            break;
        case Path::Upload:
            ExerciseUpload();
            break;
        case Path::Picture:
            ExercisePicture(c.outcome, picture);
            break;
    }
    EXPECT_EQ(sim().faults().pending(), 0u) << "the fault was not reached";
    EXPECT_FALSE(logLine(c.logged).empty()) << "no log line " << c.logged;
    EXPECT_EQ(plain_.connectionCount(), 0u) << "something went out in clear";
    if (account().currentStatus == kStatusOnline)
        goOffline();
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainHttp, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fault_table
