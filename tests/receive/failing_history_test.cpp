// Delivery into a history that stops taking events half-way through a fetch
// (the disk fills up or fails): the mark stays where it was, and once the
// disk recovers every message arrives, once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "receive_fixture.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"

namespace receive_test {
namespace {

using Fault = runtime::testing::FailingVfs::Fault;

struct FailureCase {
    const char* name;
    Fault fault;
    int storedBeforeFailure;  // events the history takes before the disk fails
};

class FailingHistoryTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    FailingHistoryTest() {
        receive::ResetNoAnswerCount();
        SetOwnUid(account, kOwnUid);
        peer = addContact(account.moduleName, false);
        writeSetting(peer, account.moduleName, "UID", std::string_view("5"));
        writeSetting(peer, account.moduleName, "LastMsgTime", std::string_view("500"));
    }

    std::string Mark() { return readSetting(peer, account.moduleName, "LastMsgTime", "<absent>"); }

    // Server id and type of every stored event, in history order.
    std::vector<std::string> Stored() {
        std::vector<std::string> events;
        for (const StoredEvent& e : runtime::listContactEvents(peer))
            events.push_back(e.record.serverId + (e.type == kEventTypeFile ? " file" : " text"));
        return events;
    }

    // A poll round's fetch from the stored mark (or from since).
    void FetchRound(int64_t since = -1) {
        ConversationEntry entry;
        entry.id = "conv-5";
        entry.lastMsgTime = 800;
        account.FetchMessages(peer, entry, since >= 0 ? since : std::stoll(Mark()), -1);
    }

    // Declared before the host: the files must outlive the profile.
    runtime::testing::TempProfileFolder folder;
    runtime::testing::FailingVfs vfs;
    runtime::testing::ScriptedHttp http;
    runtime::testing::TestHost host{runtime::testing::WaitControl::Mode::Hold, folder.path()};
    CQuorvelProto& account = host.createAccount<CQuorvelProto>(pluginObject, "acc1", L"Alice");
    MCONTACT peer = 0;
};

TEST_P(FailingHistoryTest, RefusedMessageKeepsTheMarkAndArrivesOnceAfterRecovery) {
    // A text; a photo with a sticker (a file event and a text event sharing
    // the message's id); an own message from another device.
    http.on("api/batch/execute")
        .reply(200, BatchReply({{"a", "5", 600, "first"},
                                {"b", "5", 700, "look",
                                 R"([{"type":"PHOTO","id":"p1"},{"type":"STICKER","id":"s1"}])"},
                                {"c", kOwnUid, 800, "mine"}},
                               R"([{"id":"p1","pic1024max":"https://cdn.example/p1.jpg"}])"));
    std::atomic<int> stored = 0;
    auto fillTheDisk = runtime::subscribeEventAdded([&](const StoredEvent&) {
        if (++stored == GetParam().storedBeforeFailure)
            vfs.failWrites(GetParam().fault);
    });

    FetchRound();
    // Stored events are written together at the next use of the profile (at
    // the latest with the mark): those still held when the disk failed are
    // not on it, and the mark stays behind them.
    const std::vector<std::string> before = Stored();
    EXPECT_LT(before.size(), static_cast<std::size_t>(GetParam().storedBeforeFailure));
    EXPECT_EQ(Mark(), "500");
    // A second round on the full disk changes nothing and tells nothing new.
    FetchRound();
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Mark(), "500");
    EXPECT_EQ(host.logCount("the profile cannot be written"), 1u);
    EXPECT_EQ(host.messageBoxes().size(), 1u);

    vfs.recover();
    FetchRound();
    const std::vector<std::string> all{"a text", "b file", "b text", "c text"};
    EXPECT_EQ(Stored(), all);
    EXPECT_EQ(Mark(), "800");
    // Fetching the same messages yet again duplicates nothing.
    FetchRound(500);
    EXPECT_EQ(Stored(), all);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingHistoryTest,
    ::testing::Values(FailureCase{"DiskFullAfterTheFirstMessage", Fault::DiskFull, 1},
                      FailureCase{"IoErrorBetweenAPhotoAndItsText", Fault::IoError, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace receive_test
