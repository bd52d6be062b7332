// Every request path against every fault the service can throw at it, as one
// table: for each cell the outcome the account must show, and the account
// working again once the fault is gone. One test per path, its faults in turn.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "host/utils.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/transfers/file_transfers.h"
#include "sim/image.h"
#include "tests/e2e_session/fault_table_fixture.h"

namespace fault_table {
namespace {

namespace fs = std::filesystem;
using quorvel_sim::FaultKind;

// Each enumerator names one row of the table. Prepare, Exercise and Recover each switch on it, and
// paths that behave alike share one branch: the two logins, Friends with UserInfo, the two poll
// requests, and the two upload steps.
enum class Path {
    LoginByPassword,
    LoginByToken,
    Friends,
    UserInfo,
    ConversationList,
    MessageBatch,
    Send,
    UploadAddress,
    Upload,
    Picture,
};

// What the user sees of one faulty exchange.
enum class Outcome {
    // OutcomeName looks up its text by the underlying value of this enum. The enumerators here and
    // the names there must stay in the same order, and a new outcome needs a new name there too.
    LoginFailedNoAnswer,     // login failure, reason 2; offline; a token stays
    LoginRefused,            // login failure, reason 1; offline
    LoginWithoutSession,     // login failure, reason 7; offline
    TokenRefusedByPassword,  // the token is dropped, the password logs in
    OnlineWithoutFriends,    // online; the new friend comes with the next load
    OnlineWithoutNames,      // online; the name comes with the next load
    OfflineAfterFourRounds,  // three silent rounds online, the fourth goes offline
    RetriedNextRound,        // nothing stored; the next round brings it
    LoggedInAgain,           // a new login; the next round brings it
    NothingStoredMarkKept,   // no event, no mark moved; the next round brings it
    SendFailed,              // failure acknowledged with a reason; not on the service
    SendFailedArrivesLater,  // failure acknowledged; the service has it, the poll brings it as own
    PhotoFailed,             // transfer failed with a reason; nothing posted
    DownloadFailed,          // no completion, no file
    DownloadRefused,         // a 200 whose body is no picture: no completion, no file
};

// These are the columns of the table. Row::outcomes is sized by this array, and RunCell indexes
// both with the same cell number. A row that lists fewer outcomes than there are kinds still
// compiles: the missing entries are value-initialised to the first Outcome.
constexpr std::array kKinds{FaultKind::Drop,     FaultKind::Delay,      FaultKind::BadGateway,
                            FaultKind::NotJson,  FaultKind::WrongShape, FaultKind::ServiceError,
                            FaultKind::Oversized};

// One path's row. Its name becomes the test's parameter name and what PrintTo shows, so it must
// stay a valid identifier. faultPath is the pattern the simulator matches, while marker is matched
// as a substring of the request URL by ShortTimeouts.
struct Row {
    Path path;
    const char* name;
    const char* faultPath;  // as the simulator matches it
    const char* marker;     // in the request's address, for the short time-out
    int errorCode;          // for the ServiceError fault
    std::array<Outcome, kKinds.size()> outcomes;  // in the order of kKinds
};

using O = Outcome;
// Columns: drop, delay past the time-out, 502 HTML, not JSON, wrong shape,
// error code, oversized.
const Row kTable[] = {
    {Path::LoginByPassword,
     "LoginByPassword",
     "api/auth/login",
     "/api/auth/login",
     401,
     {O::LoginFailedNoAnswer, O::LoginFailedNoAnswer, O::LoginFailedNoAnswer,
      O::LoginFailedNoAnswer, O::LoginWithoutSession, O::LoginRefused, O::LoginFailedNoAnswer}},
    {Path::LoginByToken,
     "LoginByToken",
     "api/auth/loginByToken",
     "/api/auth/loginByToken",
     402,
     {O::LoginFailedNoAnswer, O::LoginFailedNoAnswer, O::LoginFailedNoAnswer,
      O::LoginFailedNoAnswer, O::LoginWithoutSession, O::TokenRefusedByPassword,
      O::LoginFailedNoAnswer}},
    {Path::Friends,
     "Friends",
     "api/friends/get",
     "/api/friends/get",
     102,
     {O::OnlineWithoutFriends, O::OnlineWithoutFriends, O::OnlineWithoutFriends,
      O::OnlineWithoutFriends, O::OnlineWithoutFriends, O::OnlineWithoutFriends,
      O::OnlineWithoutFriends}},
    {Path::UserInfo,
     "UserInfo",
     "api/users/getInfo",
     "/api/users/getInfo",
     102,
     {O::OnlineWithoutNames, O::OnlineWithoutNames, O::OnlineWithoutNames, O::OnlineWithoutNames,
      O::OnlineWithoutNames, O::OnlineWithoutNames, O::OnlineWithoutNames}},
    {Path::ConversationList,
     "ConversationList",
     "api/messagesV2/getList",
     "/api/messagesV2/getList",
     102,
     {O::OfflineAfterFourRounds, O::OfflineAfterFourRounds, O::OfflineAfterFourRounds,
      O::OfflineAfterFourRounds, O::RetriedNextRound, O::LoggedInAgain, O::OfflineAfterFourRounds}},
    {Path::MessageBatch,
     "MessageBatch",
     "api/batch/execute",
     "/api/batch/execute",
     102,
     {O::NothingStoredMarkKept, O::NothingStoredMarkKept, O::NothingStoredMarkKept,
      O::NothingStoredMarkKept, O::NothingStoredMarkKept, O::NothingStoredMarkKept,
      O::NothingStoredMarkKept}},
    {Path::Send,
     "Send",
     "api/messagesV2/send",
     "/api/messagesV2/send",
     102,
     {O::SendFailed, O::SendFailedArrivesLater, O::SendFailed, O::SendFailed,
      O::SendFailedArrivesLater, O::SendFailed, O::SendFailedArrivesLater}},
    {Path::UploadAddress,
     "UploadAddress",
     "api/photosV2/getUploadUrl",
     "/api/photosV2/getUploadUrl",
     102,
     {O::PhotoFailed, O::PhotoFailed, O::PhotoFailed, O::PhotoFailed, O::PhotoFailed,
      O::PhotoFailed, O::PhotoFailed}},
    {Path::Upload,
     "Upload",
     "upload/*",
     "/upload/",
     100,
     {O::PhotoFailed, O::PhotoFailed, O::PhotoFailed, O::PhotoFailed, O::PhotoFailed,
      O::PhotoFailed, O::PhotoFailed}},
    // A 200 whose body is no picture is refused, whatever its type says; the
    // oversized picture (33 MiB) is refused by its announced length before
    // any of it is written.
    {Path::Picture,
     "Picture",
     "getImage",
     "/getImage",
     300,
     {O::DownloadFailed, O::DownloadFailed, O::DownloadFailed, O::DownloadRefused,
      O::DownloadRefused, O::DownloadRefused, O::DownloadFailed}},
};

// Test names and failures name the path, not the row's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, which then
// fails the comparison with the posted picture in Recover.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An acknowledgement's text may arrive wide or narrow, and both come back as UTF-8. Any other
// alternative, such as an int64, gives an empty string, which then fails the reason-prefix check
// in ExerciseSend.
std::string AckText(const AckParam& param) {
    if (auto* wide = std::get_if<std::wstring>(&param))
        return wideToUtf8(*wide);
    if (auto* narrow = std::get_if<std::string>(&param))
        return *narrow;
    return {};
}

// One fixture object runs all seven cells of a row one after another. The state kept below (token,
// photo event, log counters, the account's online state) carries from each cell into the next.
class FaultTable : public AccountFixture, public ::testing::WithParamInterface<Row> {
  protected:
    // One cell: the fault on the path, the outcome, then the path working.
    void RunCell(std::size_t index) {
        cell_ = index;
        kind_ = kKinds[index];
        const Outcome outcome = GetParam().outcomes[index];
        // The tag makes every name and text unique to its cell, so cumulative state cannot mix
        // cells up. In cell 3, for example, Bob posts "from Bob 3" and the new friend logs in as
        // "friend3".
        tag_ = std::to_string(index);
        SCOPED_TRACE(std::string(GetParam().name) + " x " + quorvel_sim::faultKindName(kind_));

        // Prepare runs before the fault is added. Its own requests, such as the bootstrap login or
        // the photo round, are therefore not caught by it.
        Prepare();
        // This is how many matching requests the fault hits. A four-round outcome needs four
        // failing getList calls. MessageBatch needs 2 because Prepare posts into two
        // conversations, Bob's and the stranger's. Every other cell needs 1.
        const int count = outcome == O::OfflineAfterFourRounds    ? 4
                          : GetParam().path == Path::MessageBatch ? 2  // two conversations
                                                                  : 1;
        // The five-minute delay outlasts kGuard. A delayed request therefore ends on the client
        // side only through the short time-out, and on the service side only through release()
        // below.
        sim().faults().add({.path = GetParam().faultPath,
                            .count = count,
                            .kind = kind_,
                            .delay = std::chrono::minutes(5),  // until released
                            .errorCode = GetParam().errorCode,
                            .errorMsg = "INJECTED : refused for the test"});
        // Only the Delay column shortens anything, because only a held request has to time out on
        // the client side. Every other cell passes the empty string, which shortens nothing.
        timeouts().shorten(kind_ == FaultKind::Delay ? GetParam().marker : "");
        Exercise(outcome);
        // pending() is what is left of the count above. A non-zero value means the account never
        // issued the faulted request as often as the outcome assumes.
        EXPECT_EQ(sim().faults().pending(), 0u) << "the path was not reached";

        // The fault is gone; a held request is carried out now, late.
        timeouts().shorten("");
        // Clear goes first so that nothing newly issued is faulted. The release then lets any held
        // request reach the service late. That is how a held send still lands on the service,
        // giving SendFailedArrivesLater.
        sim().faults().clear();
        sim().faults().release();
        // This waits for those late requests to finish. Recover's service and history counts are
        // then not racing with them.
        ASSERT_TRUE(sim().faults().awaitDelaysDone(kGuard));
        Recover(outcome);
    }

    // This reads the account's own status field rather than waiting for an acknowledgement.
    bool Online() { return account().currentStatus == kStatusOnline; }
    // A failed ASSERT inside this helper returns only from the helper. The test loop's
    // HasFatalFailure check is what stops the row.
    void EnsureOnline() {
        if (!Online()) {
            ASSERT_TRUE(goOnline());
        }
    }
    void EnsureOffline() {
        if (Online())
            goOffline();
    }
    // Returns an empty string when no token has been saved.
    std::string storedToken() { return readSetting(0, kModule, "AuthToken", ""); }

    void Prepare() {
        switch (GetParam().path) {
            case Path::LoginByPassword:
                EnsureOffline();
                // Without this, a token saved by an earlier cell would log in by token, and the
                // fault on the password login would never be reached.
                deleteSetting(0, kModule, "AuthToken");
                break;
            case Path::LoginByToken:
                EnsureOffline();
                // The row's first cell may find no token yet. One password login followed by going
                // offline leaves one behind.
                if (storedToken().empty()) {
                    ASSERT_TRUE(goOnline());
                    goOffline();
                }
                // Keeping a copy lets ExerciseLogin tell a kept token from a replaced one.
                token_ = storedToken();
                ASSERT_FALSE(token_.empty());
                break;
            // Going offline first means the friends and user-info load of the next goOnline is the
            // request that meets the fault. The new friend per cell gives it something to miss.
            case Path::Friends:
            case Path::UserInfo:
                EnsureOffline();
                newcomer_ = sim().state().addUser(
                    {"", {"friend" + tag_}, "pw", "Fay", "Cell" + tag_, "web"});
                sim().state().addFriendship(ann, newcomer_);
                break;
            case Path::ConversationList:
            case Path::MessageBatch:
                EnsureOnline();
                // The mark is read before the post, so ExercisePoll can check that a failed round
                // left it exactly where it was.
                bobMark_ = mark(bob);
                post(bob, ann, "from Bob " + tag_);
                // The stranger is not a friend. Their message is the only way a contact for them
                // could appear, which the batch path has to create.
                if (GetParam().path == Path::MessageBatch) {
                    // A stranger's first message: no contact, no mark yet.
                    newcomer_ = sim().state().addUser(
                        {"", {"stranger" + tag_}, "pw", "Sam", "Cell" + tag_, ""});
                    post(newcomer_, ann, "from Sam " + tag_);
                }
                break;
            case Path::Send:
            case Path::UploadAddress:
            case Path::Upload:
                EnsureOnline();
                break;
            case Path::Picture:
                EnsureOnline();
                // The photo is received only once per row and reused by every later cell. A zero
                // event id means it has not been received yet.
                if (photoEvent_ == 0)
                    ReceivePhoto();
                break;
        }
    }

    // Dispatches to the exercise for the row's path. Each exercise triggers the faulted request
    // and checks what the account shows.
    void Exercise(Outcome outcome) {
        switch (GetParam().path) {
            case Path::LoginByPassword:
            case Path::LoginByToken:
                return ExerciseLogin(outcome);
            case Path::Friends:
            case Path::UserInfo:
                return ExerciseFriends(outcome);
            case Path::ConversationList:
            case Path::MessageBatch:
                return ExercisePoll(outcome);
            case Path::Send:
                return ExerciseSend(outcome);
            case Path::UploadAddress:
            case Path::Upload:
                return ExerciseOffer(outcome);
            case Path::Picture:
                return ExerciseDownload(outcome);
        }
    }

    void ExerciseLogin(Outcome outcome) {
        const std::size_t from = ackCount();
        // from is taken before the attempt, so only acknowledgements of this attempt are searched.
        const bool online = goOnline();
        if (outcome == O::TokenRefusedByPassword) {
            EXPECT_TRUE(online);
            // The log sink keeps every line of the fixture. The counter is therefore bumped for
            // each cell that expects this line before it is compared.
            EXPECT_EQ(logCount("token login refused, trying the password"), ++tokenRefusals_);
            EXPECT_FALSE(storedToken().empty());
            EXPECT_NE(storedToken(), token_);
            return;
        }
        EXPECT_FALSE(online);
        // Maps the outcome to the expected login-failure reason. In the Password row, for example,
        // the WrongShape column expects LoginWithoutSession, so reason 7 is expected.
        const int reason = outcome == O::LoginFailedNoAnswer ? 2
                           : outcome == O::LoginRefused      ? 1
                                                             : 7;
        const auto failure =
            awaitAck(from, [](const Ack& ack) { return ack.type == AckType::Login; });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->result, AckResult::Failed);
        EXPECT_EQ(std::get<int64_t>(failure->param), reason);
        EXPECT_EQ(account().currentStatus, kStatusOffline);
        // A failed token login must leave the token it tried in place.
        if (GetParam().path == Path::LoginByToken) {
            EXPECT_EQ(storedToken(), token_) << "the token is kept";
        }
    }

    void ExerciseFriends(Outcome outcome) {
        // A WrongShape reply still parses as a list, but an empty one, so it is logged as "0
        // friends". Every other fault logs the request as failed.
        const char* said = kind_ == FaultKind::WrongShape ? "0 friends" : "friends/get failed";
        const std::size_t before = logCount(said);
        ASSERT_TRUE(goOnline());
        if (outcome == O::OnlineWithoutFriends) {
            EXPECT_EQ(contactOf(newcomer_), 0u);
            EXPECT_EQ(logCount(said), before + 1);
        } else {
            // The UserInfo row lands here: the friend's contact exists, but without a nick.
            ASSERT_NE(contactOf(newcomer_), 0u);
            EXPECT_EQ(readSetting(contactOf(newcomer_), kModule, "Nick", L""), L"");
        }
        EXPECT_TRUE(Online());
    }

    void ExercisePoll(Outcome outcome) {
        const std::string bobText = "from Bob " + tag_;
        // The token-login count taken here lets LoggedInAgain check that exactly one new login
        // followed.
        const std::size_t logins = sim().requests().count("api/auth/loginByToken");
        // Three faulted rounds stay online. The fourth round is started with releaseOne rather
        // than runRound, because a worker that goes offline never waits again.
        if (outcome == O::OfflineAfterFourRounds) {
            for (int i = 0; i < 3; ++i)
                runRound();
            EXPECT_TRUE(Online());
            const std::size_t from = ackCount();
            ASSERT_TRUE(waits_.releaseOne());
            EXPECT_TRUE(
                awaitAck(from, [](const Ack& ack) { return IsStatus(ack, kStatusOffline); }));
            ASSERT_TRUE(runtime::waitForAccountThreads(account(), kGuard));
            EXPECT_EQ(logCount("the server does not answer, going offline"), ++silentOffline_);
        } else {
            runRound();
            EXPECT_TRUE(Online());
        }
        if (outcome == O::LoggedInAgain) {
            EXPECT_EQ(logCount("session expired, logging in again"), 1u);
            EXPECT_EQ(sim().requests().count("api/auth/loginByToken"), logins + 1);
        }
        // Whatever the fault was, no message from the failed round is stored, and Bob's mark has
        // not moved past it.
        EXPECT_EQ(storedCount(bob, bobText), 0u);
        EXPECT_EQ(mark(bob), bobMark_) << "the mark moved past an unstored message";
        if (GetParam().path == Path::MessageBatch) {
            EXPECT_EQ(storedCount(newcomer_, "from Sam " + tag_), 0u);
            const MCONTACT sam = contactOf(newcomer_);
            // The stranger may not have a contact yet. If one does exist, it must carry no
            // LastMsgTime mark.
            if (sam != 0) {
                EXPECT_EQ(readSetting(sam, kModule, "LastMsgTime", ""), "");
            }
        }
    }

    void ExerciseSend(Outcome outcome) {
        const std::string text = "to Bob " + tag_;
        const std::size_t from = ackCount();
        const std::size_t waits = waits_.waitCount();
        // The handle returned by SendText is what ties the acknowledgement below to this send.
        const int sequence =
            runtime::hostCall([&] { return account().SendText(contactOf(bob), 0, text.c_str()); });
        const auto ack = awaitAck(
            from, [&](const Ack& a) { return a.type == AckType::Message && a.handle == sequence; });
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->result, AckResult::Failed) << "reported as sent";
        const std::string reason = AckText(ack->param);
        EXPECT_TRUE(reason.starts_with("The message was not sent: ")) << reason;
        // The reason must carry text after the fixed prefix, not just the prefix itself.
        EXPECT_GT(reason.size(), std::string("The message was not sent: ").size()) << reason;
        // The send wakes the worker for a round.
        ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));
        // The text is kept for Recover, because whether it reached the service shows only after
        // the held request is released.
        sendText_ = text;
        (void)outcome;
    }

    void ExerciseOffer(Outcome) {
        const std::size_t waits = waits_.waitCount();
        runtime::FileOffer offer(account(), contactOf(bob), utf8ToWide("photo " + tag_),
                                 {PhotoFile().wstring()});
        ASSERT_NE(offer.handle(), 0);
        const auto status = offer.wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->stage, runtime::OfferStatus::Stage::Failed);
        EXPECT_FALSE(status->reasons.empty()) << "no reason";
        ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));
        // A failed offer must not leave the photo on the service.
        EXPECT_EQ(serviceCount(bob, "photo " + tag_), 0u);
    }

    void ExerciseDownload(Outcome outcome) {
        // Each cell downloads to its own target file, so a file left behind by an earlier cell
        // cannot satisfy the exists checks.
        const fs::path target = folder_.path() / ("cell" + tag_ + ".jpg");
        runtime::FileDownload download(photoEvent_, target);
        const auto status = download.wait();
        if (outcome == O::DownloadFailed) {
            EXPECT_EQ(status.state, runtime::DownloadStatus::State::Failed);
            EXPECT_FALSE(fs::exists(target));
            // This counter is cumulative in the same way as the one in ExerciseLogin.
            EXPECT_EQ(logCount("download failed: HTTP"), ++downloadFailures_);
            if (kind_ == FaultKind::Oversized) {
                EXPECT_EQ(status.bytes, 0u) << "written before its length was judged";
            }
        } else {
            EXPECT_EQ(status.state, runtime::DownloadStatus::State::Failed);
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(logCount("download failed: not a picture"), ++downloadRefusals_);
        }
    }

    // The path works again, and what the fault held back arrives once.
    void Recover(Outcome outcome) {
        switch (GetParam().path) {
            case Path::LoginByPassword:
            case Path::LoginByToken:
                // The account ends offline so that the next cell's Prepare finds the state it
                // expects.
                EnsureOffline();
                ASSERT_TRUE(goOnline());
                goOffline();
                break;
            case Path::Friends:
            case Path::UserInfo: {
                // Exercise left the account online, so the plain goOffline is enough here. The
                // fresh login then loads the friend with a full nick, for example "Fay Cell4" in
                // cell 4.
                goOffline();
                ASSERT_TRUE(goOnline());
                const MCONTACT contact = contactOf(newcomer_);
                ASSERT_NE(contact, 0u);
                EXPECT_EQ(readSetting(contact, kModule, "Nick", L""),
                          L"Fay Cell" + utf8ToWide(tag_));
                goOffline();
                break;
            }
            case Path::ConversationList:
            case Path::MessageBatch:
                // An account left offline fetches in the first round after goOnline. An account
                // still online needs one released round.
                if (outcome == O::OfflineAfterFourRounds)
                    ASSERT_TRUE(goOnline());  // its first round fetches
                else
                    runRound();
                EXPECT_EQ(storedCount(bob, "from Bob " + tag_), 1u);
                if (GetParam().path == Path::MessageBatch) {
                    EXPECT_EQ(storedCount(newcomer_, "from Sam " + tag_), 1u);
                }
                // A second round checks that neither the late-released request nor the retry
                // stores anything twice.
                runRound();  // and nothing twice
                EXPECT_EQ(storedCount(bob, "from Bob " + tag_), 1u);
                if (GetParam().path == Path::MessageBatch) {
                    EXPECT_EQ(storedCount(newcomer_, "from Sam " + tag_), 1u);
                }
                break;
            case Path::Send: {
                // With SendFailedArrivesLater, the released request has put the text on the
                // service once. The next poll must store exactly what the service holds, flagged
                // as the account's own.
                const std::size_t onService = serviceCount(bob, sendText_);
                EXPECT_EQ(onService, outcome == O::SendFailedArrivesLater ? 1u : 0u);
                runRound();  // the poll brings what the service holds, as own
                EXPECT_EQ(storedCount(bob, sendText_), onService);
                for (const StoredEvent& event : history(bob)) {
                    if (event.record.text == sendText_) {
                        EXPECT_EQ(event.record.flags & kEventFlagsOwn, kEventFlagsOwn);
                    }
                }
                // A second, unfaulted send must succeed and reach the service once.
                const std::string text = "again to Bob " + tag_;
                const std::size_t from = ackCount();
                const std::size_t waits = waits_.waitCount();
                const int sequence = runtime::hostCall(
                    [&] { return account().SendText(contactOf(bob), 0, text.c_str()); });
                const auto ack = awaitAck(from, [&](const Ack& a) {
                    return a.type == AckType::Message && a.handle == sequence;
                });
                ASSERT_TRUE(ack);
                EXPECT_EQ(ack->result, AckResult::Success);
                EXPECT_EQ(serviceCount(bob, text), 1u);
                // The round the send woke must finish, so the next cell starts with the worker
                // waiting.
                ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));  // the round it woke
                break;
            }
            case Path::UploadAddress:
            case Path::Upload: {
                const std::size_t waits = waits_.waitCount();
                runtime::FileOffer offer(account(), contactOf(bob),
                                         utf8ToWide("photo again " + tag_),
                                         {PhotoFile().wstring()});
                // With the fault gone, the offer has to reach Sent and post the photo exactly
                // once.
                const auto status = offer.wait();
                ASSERT_TRUE(status);
                EXPECT_EQ(status->stage, runtime::OfferStatus::Stage::Sent);
                EXPECT_EQ(serviceCount(bob, "photo again " + tag_), 1u);
                ASSERT_TRUE(waits_.awaitWaits(waits + 1, kGuard));  // the round it woke
                break;
            }
            case Path::Picture: {
                const fs::path target = folder_.path() / ("again" + tag_ + ".jpg");
                // The same received event is downloaded again to a new file. It must complete with
                // exactly the posted bytes.
                runtime::FileDownload download(photoEvent_, target);
                EXPECT_EQ(download.wait().state, runtime::DownloadStatus::State::Completed);
                EXPECT_EQ(ReadFile(target), picture_);
                break;
            }
        }
    }

    // The photo is written once per fixture and reused by every offer.
    fs::path PhotoFile() {
        const fs::path file = folder_.path() / "cat.png";
        if (!fs::exists(file))
            std::ofstream(file, std::ios::binary) << quorvel_sim::makePng(16, 12, 3);
        return file;
    }

    // Posts a picture from Bob and runs one round to receive it. If the history holds several file
    // events, the last one listed is kept.
    void ReceivePhoto() {
        picture_ = quorvel_sim::makePng(32, 24, 5);
        post(bob, ann, "a picture", {picture_});
        runRound();
        for (const StoredEvent& event : history(bob)) {
            if (event.type == kEventTypeFile)
                photoEvent_ = event.id;
        }
        ASSERT_NE(photoEvent_, 0u);
    }

    std::size_t cell_ = 0;
    FaultKind kind_ = FaultKind::Drop;
    std::string tag_;
    std::string token_;
    std::string newcomer_;
    std::string bobMark_;
    std::string sendText_;
    std::string picture_;
    // Zero means the row has not received its photo yet.
    MEVENT photoEvent_ = 0;
    // These four counters mirror cumulative log lines. Each one counts how many cells so far
    // expected its line.
    std::size_t tokenRefusals_ = 0;
    std::size_t silentOffline_ = 0;
    std::size_t downloadFailures_ = 0;
    std::size_t downloadRefusals_ = 0;
    // Holds the photo to send and the download targets for the whole row.
    runtime::testing::TempProfileFolder folder_;
};

// Indexed by the enum's underlying value, in the same order as Outcome.
const char* OutcomeName(Outcome outcome) {
    static const char* const kNames[] = {"login failed (no answer)",
                                         "login refused",
                                         "login without session",
                                         "password after refused token",
                                         "online without friends",
                                         "online without names",
                                         "offline after 4 rounds",
                                         "retried next round",
                                         "logged in again",
                                         "nothing stored, mark kept",
                                         "send failed",
                                         "send failed, arrives later as own",
                                         "photo failed",
                                         "download failed",
                                         "download refused: not a picture"};
    return kNames[static_cast<int>(outcome)];
}

TEST_P(FaultTable, EveryFaultHasItsOutcomeAndThePathWorksAfterwards) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        // Only the result parts added during this cell decide whether the printed line says
        // FAILED.
        const int partsBefore = result->total_part_count();
        RunCell(i);
        bool failed = false;
        for (int part = partsBefore; part < result->total_part_count(); ++part)
            failed = failed || result->GetTestPartResult(part).failed();
        // The table as it ran, for the record.
        std::cout << GetParam().name << " x " << quorvel_sim::faultKindName(kKinds[i]) << ": "
                  << OutcomeName(GetParam().outcomes[i]) << (failed ? " - FAILED" : "") << " ("
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms)\n";
        // A fatal failure leaves the account in an unknown state, so the rest of the row is
        // skipped.
        if (HasFatalFailure())
            return;
    }
    // The row ends offline before TearDown destroys the runtime.
    EnsureOffline();
}

// One test per row, named after Row::name, for example
// Paths/FaultTable.EveryFaultHasItsOutcomeAndThePathWorksAfterwards/Send.
INSTANTIATE_TEST_SUITE_P(Paths, FaultTable, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fault_table
