// The profile on a disk that fills up or fails mid-session: nothing half
// written, the failure told once, work resumed once the disk recovers, and a
// profile that opens sound afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "host/utils.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

using Fault = runtime::testing::FailingVfs::Fault;
using runtime::testing::WaitControl;
using ::testing::HasSubstr;

constexpr const char* kCannotWrite = "the profile cannot be written";
constexpr const char* kWritableAgain = "the profile can be written again";

ReceiveRequest message(MCONTACT contact, std::string serverId) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = 1000;
    request.event.text = "text of " + serverId;
    request.event.serverId = std::move(serverId);
    return request;
}

std::vector<std::string> serverIds(MCONTACT contact) {
    std::vector<std::string> ids;
    for (const StoredEvent& event : runtime::listContactEvents(contact))
        ids.push_back(event.record.serverId);
    return ids;
}

class FailingWrites : public ::testing::TestWithParam<Fault> {
  protected:
    // Declared before the host: the files must outlive the profile.
    runtime::testing::TempProfileFolder folder;
    runtime::testing::FailingVfs vfs;
    std::optional<runtime::testing::TestHost> host{std::in_place, WaitControl::Mode::Hold,
                                                   folder.path()};
};

TEST_P(FailingWrites, NothingHalfWrittenToldOnceAndResumedWhenTheDiskRecovers) {
    const MCONTACT ann = addContact("A", false);
    ASSERT_NE(passToReceiveChain(0, message(ann, "m1")), 0u);
    // Received events reach the file with the next write.
    writeSetting(ann, "A", "Nick", std::wstring_view(L"Ann"));

    vfs.failWrites(GetParam());
    // The first write to fail starts the spell; a contact's setting written
    // before that would be held, and written later (contact_writes.h).
    writeSetting(0, "A", "Password", std::string_view("new-password"));
    writeSetting(ann, "A", "Nick", std::wstring_view(L"Bob"));
    EXPECT_EQ(passToReceiveChain(0, message(ann, "m2")), 0u);
    EXPECT_EQ(addContact("A", false), 0u);
    EXPECT_GT(vfs.refusedWrites(), 0u);

    // What failed is not there, what was there stays.
    EXPECT_EQ(readSetting(ann, "A", "Nick", L""), L"Ann");
    EXPECT_FALSE(hasSetting(0, "A", "Password"));
    EXPECT_EQ(findEventByServerId("A", "m2"), 0u);
    EXPECT_EQ(serverIds(ann), std::vector<std::string>{"m1"});
    // Four failed writes, one line and one message box.
    EXPECT_EQ(host->logCount(kCannotWrite), 1u);
    ASSERT_EQ(host->messageBoxes().size(), 1u);
    EXPECT_THAT(wideToUtf8(host->messageBoxes()[0].text), HasSubstr("cannot save"));

    vfs.recover();
    writeSetting(ann, "A", "Nick", std::wstring_view(L"Bob"));
    EXPECT_EQ(readSetting(ann, "A", "Nick", L""), L"Bob");
    EXPECT_NE(passToReceiveChain(0, message(ann, "m2")), 0u);
    EXPECT_EQ(host->logCount(kWritableAgain), 1u);
    EXPECT_TRUE(host->logContains("4 change(s) could not be saved"));

    // A new spell after the recovery is told again, by the first write that
    // finds the disk failing: here the one after m3, which waits to be
    // written with it.
    vfs.failWrites(GetParam());
    EXPECT_NE(passToReceiveChain(0, message(ann, "m3")), 0u);
    writeSetting(ann, "A", "Nick", std::wstring_view(L"Cy"));
    EXPECT_EQ(host->logCount(kCannotWrite), 2u);
    EXPECT_EQ(host->messageBoxes().size(), 2u);
    vfs.recover();

    // The file on disk: sound (opening runs an integrity check) and complete.
    host.reset();
    runtime::openProfile(folder.path());
    EXPECT_EQ(readSetting(ann, "A", "Nick", L""), L"Bob");
    EXPECT_EQ(serverIds(ann), (std::vector<std::string>{"m1", "m2", "m3"}));
    runtime::closeProfile();
}

TEST_P(FailingWrites, FailingSyncsAtCloseLeaveEverythingCommitted) {
    const MCONTACT ann = addContact("A", false);
    for (int i = 0; i < 50; ++i)
        passToReceiveChain(0, message(ann, "m" + std::to_string(i)));
    writeSetting(ann, "A", "Nick", std::wstring_view(L"Ann"));

    // Closing checkpoints the write-ahead log into the database file.
    vfs.failSyncs(GetParam());
    host.reset();
    EXPECT_GT(vfs.refusedSyncs(), 0u);
    vfs.recover();

    runtime::openProfile(folder.path());
    EXPECT_EQ(readSetting(ann, "A", "Nick", L""), L"Ann");
    EXPECT_EQ(serverIds(ann).size(), 50u);
    runtime::closeProfile();
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWrites, ::testing::Values(Fault::DiskFull, Fault::IoError),
                         [](const auto& info) {
                             return info.param == Fault::DiskFull ? "DiskFull" : "IoError";
                         });

}  // namespace
