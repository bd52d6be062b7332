// Contacts and their settings are written in groups, as received events are:
// creating many contacts and writing their names and status costs one
// transaction, whatever their number, and a disk that fails while they are
// held loses none of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/store_probe.h"
#include "runtime/testing/test_host.h"

namespace {

using Fault = runtime::testing::FailingVfs::Fault;
using runtime::testing::WaitControl;

// What a friends load writes for one friend.
MCONTACT addFriend(int i) {
    const MCONTACT contact = addContact("A", false);
    const std::string uid = "u" + std::to_string(i);
    writeSetting(contact, "A", "UID", std::string_view(uid));
    writeSetting(contact, "A", "Nick", std::wstring_view(L"First Last"));
    writeSetting(contact, "A", "FirstName", std::wstring_view(L"First"));
    writeSetting(contact, "A", "LastName", std::wstring_view(L"Last"));
    writeSetting(contact, "A", "Status", uint16_t{40072});
    return contact;
}

// Any read of the history writes what is held first.
void inTheFile() {
    runtime::countUnreadEvents(0);
}

TEST(ContactGroupCommit, ManyContactsAndTheirSettingsTakeOneCommit) {
    for (int friends : {1, 300, 3000}) {
        SCOPED_TRACE(std::to_string(friends) + " friends");
        runtime::testing::TempProfileFolder folder;
        runtime::testing::TestProfile profile(folder.path());
        const uint64_t before = runtime::testing::profileCommits();
        MCONTACT last = 0;
        for (int i = 0; i < friends; ++i)
            last = addFriend(i);
        // Held, yet every reader sees them.
        EXPECT_EQ(readSetting(last, "A", "UID", ""), "u" + std::to_string(friends - 1));
        EXPECT_EQ(findContactsBySetting("A", "UID", "u0").size(), 1u);
        EXPECT_EQ(runtime::testing::profileCommits(), before);
        inTheFile();
        EXPECT_EQ(runtime::testing::profileCommits() - before, 1u);
    }
}

// The account's own settings (logins, tokens) are not held: they are in the
// file when the write returns, with whatever was held before them.
TEST(ContactGroupCommit, AnAccountSettingIsWrittenAtOnceWithWhatIsHeld) {
    runtime::testing::TestProfile profile;
    const MCONTACT ann = addFriend(1);
    const uint64_t before = runtime::testing::profileCommits();
    writeSetting(0, "A", "AuthToken", std::string_view("token"));
    EXPECT_EQ(runtime::testing::profileCommits() - before, 2u);  // the held ones, then the token
    inTheFile();
    EXPECT_EQ(runtime::testing::profileCommits() - before, 2u);
    EXPECT_EQ(readSetting(ann, "A", "UID", ""), "u1");
}

class ContactGroupCommitOnAFailingDisk : public ::testing::TestWithParam<Fault> {
  protected:
    runtime::testing::TempProfileFolder folder;
    runtime::testing::FailingVfs vfs;
    std::optional<runtime::testing::TestHost> host{std::in_place, WaitControl::Mode::Hold,
                                                   folder.path()};
};

TEST_P(ContactGroupCommitOnAFailingDisk, HeldWritesSurviveAFailureMidwayAndAreToldOfIt) {
    for (int i = 0; i < 200; ++i)
        addFriend(i);
    // One write of the group's transaction fails, in the middle of it.
    vfs.failWrites(GetParam(), {.next = 1, .fileEndingWith = "-wal"});
    inTheFile();
    EXPECT_EQ(vfs.refusedWrites(), 1u);
    // Then the disk fails for good: the next write is refused and told.
    vfs.failWrites(GetParam());
    writeSetting(0, "A", "Login", std::string_view("ann@example.org"));
    EXPECT_FALSE(hasSetting(0, "A", "Login"));
    EXPECT_TRUE(host->logContains("the profile cannot be written"));
    EXPECT_EQ(host->messageBoxes().size(), 1u);
    // A contact made now is refused at once, not held.
    EXPECT_EQ(addContact("A", false), 0u);
    // What was held is still there for every reader.
    const auto contacts = runtime::listContacts("A");
    ASSERT_EQ(contacts.size(), 200u);
    EXPECT_EQ(readSetting(contacts.back(), "A", "UID", ""), "u199");

    vfs.recover();
    host.reset();  // closes the profile: what is held is written
    runtime::testing::TestProfile reopened(folder.path());
    const auto stored = runtime::listContacts("A");
    ASSERT_EQ(stored.size(), 200u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(readSetting(stored[i], "A", "UID", ""), "u" + std::to_string(i));
        EXPECT_EQ(readSetting(stored[i], "A", "Status", uint16_t{0}), 40072);
        EXPECT_EQ(readSetting(stored[i], "A", "Nick", L""), L"First Last");
    }
    EXPECT_FALSE(hasSetting(0, "A", "Login"));
    // Handles go on after the last one ever handed out.
    EXPECT_GT(addContact("A", false), stored.back());
}

INSTANTIATE_TEST_SUITE_P(Faults, ContactGroupCommitOnAFailingDisk,
                         ::testing::Values(Fault::DiskFull, Fault::IoError), [](const auto& info) {
                             return info.param == Fault::DiskFull ? "DiskFull" : "IoError";
                         });

}  // namespace
