// Received events are written together, and never after a later write: a
// mark that the protocol moves past an event reaches the file only with that
// event, whether the disk works or fails in between.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"
#include "runtime/testing/test_host.h"

namespace {

using Fault = runtime::testing::FailingVfs::Fault;

ReceiveRequest message(MCONTACT contact, const std::string& serverId) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = 1000;
    request.event.text = "text of " + serverId;
    request.event.serverId = serverId;
    return request;
}

// What a crash would leave in the files now: the count of events and the
// contact's mark, read from a copy of the database and its log through a
// connection of its own (the open profile keeps the files to itself).
struct OnDisk {
    int events = 0;
    std::optional<std::string> mark;
};

OnDisk readFromAnotherConnection(const std::filesystem::path& folder, MCONTACT contact) {
    runtime::testing::TempProfileFolder copy;
    for (const char* name : {"profile.db", "profile.db-wal"}) {
        std::error_code ignored;  // no log yet is a state like any other
        std::filesystem::copy_file(folder / name, copy.path() / name, ignored);
    }
    sqlite3* raw = nullptr;
    const std::string file = (copy.path() / "profile.db").string();
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    OnDisk found;
    auto scalar = [&](const std::string& sql) -> std::optional<std::string> {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        std::optional<std::string> value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    };
    found.events = std::stoi(scalar("SELECT COUNT(*) FROM events").value_or("0"));
    found.mark = scalar("SELECT value FROM settings WHERE key = 'LastMsgTime' AND contact = " +
                        std::to_string(contact));
    return found;
}

// A contact and its settings are held too (runtime/store/contact_writes.h);
// any read of the history writes what is held.
void inTheFile() {
    runtime::countUnreadEvents(0);
}

class GroupCommit : public ::testing::Test {
  protected:
    // Declared before the host: the files outlive the profile.
    runtime::testing::TempProfileFolder folder;
    runtime::testing::FailingVfs vfs;
    runtime::testing::TestHost host{runtime::testing::WaitControl::Mode::Hold, folder.path()};
};

TEST_F(GroupCommit, ABatchReachesTheFileTogetherWithTheMarkThatFollowsIt) {
    const MCONTACT ann = addContact("A", false);
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(passToReceiveChain(0, message(ann, "m" + std::to_string(i))), 0u);
    // For another connection, in the file no later than the mark.
    writeSetting(ann, "A", "LastMsgTime", std::string_view("2000"));
    OnDisk found = readFromAnotherConnection(folder.path(), ann);
    EXPECT_EQ(found.events, 30);
    EXPECT_EQ(found.mark, "2000");
}

TEST_F(GroupCommit, NothingIsInTheFileBeforeTheNextUseOfTheProfile) {
    const MCONTACT ann = addContact("A", false);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(passToReceiveChain(0, message(ann, "m" + std::to_string(i))), 0u);
    // A crash now loses the three, but no mark moved past them either.
    EXPECT_EQ(readFromAnotherConnection(folder.path(), ann).events, 0);
    runtime::closeProfile();
    EXPECT_EQ(readFromAnotherConnection(folder.path(), ann).events, 3);
}

TEST_F(GroupCommit, AMarkThatCannotBeWrittenWithItsEventsStaysBehindThem) {
    const MCONTACT ann = addContact("A", false);
    writeSetting(ann, "A", "LastMsgTime", std::string_view("1000"));
    inTheFile();
    ASSERT_NE(passToReceiveChain(0, message(ann, "m1")), 0u);
    ASSERT_NE(passToReceiveChain(0, message(ann, "m2")), 0u);

    vfs.failWrites(Fault::DiskFull);
    writeSetting(ann, "A", "LastMsgTime", std::string_view("2000"));
    EXPECT_EQ(readSetting(ann, "A", "LastMsgTime", ""), "1000");
    // The disk is known to fail now: a further event is refused at once.
    EXPECT_EQ(passToReceiveChain(0, message(ann, "m3")), 0u);
    vfs.recover();
    OnDisk found = readFromAnotherConnection(folder.path(), ann);
    EXPECT_EQ(found.events, 0);
    EXPECT_EQ(found.mark, "1000");

    // The events told stored were kept, and go with the next write.
    writeSetting(ann, "A", "LastMsgTime", std::string_view("2000"));
    found = readFromAnotherConnection(folder.path(), ann);
    EXPECT_EQ(found.events, 2);
    EXPECT_EQ(found.mark, "2000");
}

// The disk fails the write of the held events alone and works again at
// once: a store that went on to write the mark anyway would leave the mark
// on disk past events the file does not have.
TEST_F(GroupCommit, AMarkIsNotWrittenAfterItsEventsFailedAlone) {
    const MCONTACT ann = addContact("A", false);
    writeSetting(ann, "A", "LastMsgTime", std::string_view("1000"));
    inTheFile();
    ASSERT_NE(passToReceiveChain(0, message(ann, "m1")), 0u);
    ASSERT_NE(passToReceiveChain(0, message(ann, "m2")), 0u);

    vfs.failWrites(Fault::IoError, {.next = 1, .fileEndingWith = "-wal"});
    writeSetting(ann, "A", "LastMsgTime", std::string_view("2000"));
    ASSERT_EQ(vfs.refusedWrites(), 1u);
    EXPECT_EQ(readSetting(ann, "A", "LastMsgTime", ""), "1000");
    OnDisk found = readFromAnotherConnection(folder.path(), ann);
    EXPECT_EQ(found.events, 0);
    EXPECT_EQ(found.mark, "1000");

    // The disk works: the held events go first, the mark with them.
    writeSetting(ann, "A", "LastMsgTime", std::string_view("2000"));
    found = readFromAnotherConnection(folder.path(), ann);
    EXPECT_EQ(found.events, 2);
    EXPECT_EQ(found.mark, "2000");
    EXPECT_EQ(vfs.refusedWrites(), 1u);
}

TEST_F(GroupCommit, AFullHoldIsWrittenWithoutWaitingForAMark) {
    const MCONTACT ann = addContact("A", false);
    for (int i = 0; i < 600; ++i)
        ASSERT_NE(passToReceiveChain(0, message(ann, "m" + std::to_string(i))), 0u);
    EXPECT_GE(readFromAnotherConnection(folder.path(), ann).events, 500);
}

}  // namespace
