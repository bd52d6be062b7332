// Removing an account erases everything the profile keeps of it, in one
// step: its settings (credentials included), contacts, history and search
// entries, from the caches and from the file; another account keeps all of
// its own; and a profile that cannot be written loses nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/history_search.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/runtime_store/first_column.h"

namespace {

using Fault = runtime::testing::FailingVfs::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What one account keeps in the profile.
struct Filled {
    std::string module;
    MCONTACT friendContact = 0;
    MCONTACT room = 0;
    MEVENT message = 0;
    MEVENT photo = 0;
};

MEVENT receive(MCONTACT contact, std::string text, std::string serverId) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = 1000;
    request.event.text = std::move(text);
    request.event.serverId = std::move(serverId);
    return passToReceiveChain(0, request);
}

MEVENT receivePhoto(MCONTACT contact, std::string fileName, std::string caption) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvFileService);
    request.event.timestamp = 1000;
    FileRecord file;
    file.fileName = std::move(fileName);
    file.description = std::move(caption);
    request.file = std::move(file);
    return passToReceiveChain(0, request);
}

// The account's credentials and options, a friend and a room with settings
// of their own and of other modules, and history: messages, a photo with a
// value, some of it in the search index already and some not yet.
Filled fill(const std::string& module) {
    Filled f{module};
    writeSetting(0, module, "Login", std::string_view(module + "@example"));
    writeSetting(0, module, "Password", std::string_view("secret of " + module));
    writeSetting(0, module, "AuthToken", std::string_view("token of " + module));
    writeSetting(0, module, "PollInterval", uint32_t{15});
    f.friendContact = addContact(module, false);
    writeSetting(f.friendContact, module, "Nick", std::wstring_view(L"Elliot"));
    writeSetting(f.friendContact, module, "UID", std::string_view("uid-" + module));
    writeSetting(f.friendContact, "CList", "Group", std::wstring_view(L"Friends"));
    f.room = addContact(module, false);
    writeSetting(f.room, module, "ChatRoomTitle", std::wstring_view(L"Hike"));
    f.message = receive(f.friendContact, "apple from " + module, module + "-m1");
    f.photo = receivePhoto(f.friendContact, "apple-" + module + ".jpg", "an apple");
    setEventValue(f.photo, "ft", 3);
    // Searching brings the index up to every event stored so far; the one
    // after it is stored but not indexed yet.
    runtime::HistorySearch search;
    search.query = "apple";
    EXPECT_EQ(runtime::searchHistory(search).error, "");
    receive(f.room, "apple in the room of " + module, module + "-m2");
    return f;
}

std::vector<MCONTACT> contactsOf(const std::string& module) {
    return runtime::listContacts(module);
}

std::size_t hits(const std::string& module) {
    runtime::HistorySearch search;
    search.query = "apple";
    search.count = 1000;
    std::size_t count = 0;
    for (const runtime::SearchHit& hit : runtime::searchHistory(search).hits)
        count += hit.module == module ? 1 : 0;
    return count;
}

// Everything fill() stored is there, readable as stored.
void expectWhole(const Filled& f) {
    SCOPED_TRACE(f.module);
    EXPECT_EQ(readSetting(0, f.module, "Password", ""), "secret of " + f.module);
    EXPECT_EQ(readSetting(0, f.module, "AuthToken", ""), "token of " + f.module);
    EXPECT_EQ(readSetting(0, f.module, "Login", ""), f.module + "@example");
    EXPECT_THAT(contactsOf(f.module), ElementsAre(f.friendContact, f.room));
    EXPECT_EQ(readSetting(f.friendContact, "CList", "Group", L""), L"Friends");
    EXPECT_THAT(findContactsBySetting(f.module, "UID", "uid-" + f.module),
                ElementsAre(f.friendContact));
    EXPECT_EQ(runtime::listContactEvents(f.friendContact).size(), 2u);
    EXPECT_EQ(readEventValue(f.photo, "ft"), 3u);
    EXPECT_EQ(findEventByServerId(f.module, f.module + "-m1"), f.message);
    EXPECT_EQ(hits(f.module), 3u);
}

// Nothing of fill() is left, whichever way it is asked for (the module's
// contacts are those made since, if any).
void expectGone(const Filled& f, const std::vector<MCONTACT>& madeSince = {}) {
    SCOPED_TRACE(f.module);
    for (const char* key : {"Login", "Password", "AuthToken", "PollInterval"})
        EXPECT_FALSE(hasSetting(0, f.module, key)) << key;
    EXPECT_EQ(contactsOf(f.module), madeSince);
    EXPECT_EQ(nextContact(f.module, 0), madeSince.empty() ? 0u : madeSince.front());
    for (MCONTACT contact : {f.friendContact, f.room}) {
        EXPECT_TRUE(contactModule(contact).empty());
        EXPECT_FALSE(hasSetting(contact, f.module, "Nick"));
        EXPECT_FALSE(hasSetting(contact, "CList", "Group"));
        EXPECT_THAT(runtime::listContactEvents(contact), IsEmpty());
    }
    EXPECT_THAT(findContactsBySetting(f.module, "UID", "uid-" + f.module), IsEmpty());
    EXPECT_FALSE(readEvent(f.message).has_value());
    EXPECT_FALSE(readEvent(f.photo).has_value());
    EXPECT_EQ(readEventValue(f.photo, "ft"), std::nullopt);
    EXPECT_EQ(findEventByServerId(f.module, f.module + "-m1"), 0u);
    EXPECT_EQ(hits(f.module), 0u);
}

bool configured(const std::string& module) {
    for (const runtime::AccountConfig& account : runtime::listAccounts()) {
        if (account.module == module)
            return true;
    }
    return false;
}

// Runs one statement on the closed profile's database; its first column.
std::string onTheFile(const std::filesystem::path& folder, const std::string& sql) {
    return store_testing::firstColumn(folder / "profile.db", sql);
}

TEST(AccountErase, TakesEverythingOfTheAccountAndLeavesTheOtherWhole) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    runtime::addAccountConfig({"A", "Quorvel", L"Dana"});
    runtime::addAccountConfig({"B", "Quorvel", L"Bruno"});
    // B first: the search in A's fill indexes all of B's events, and A's last
    // event is erased before it was ever indexed.
    const Filled b = fill("B");
    const Filled a = fill("A");
    // A setting under A's module on B's contact goes with A; B's contact stays.
    writeSetting(b.friendContact, "A", "Seen", uint8_t{1});
    std::vector<runtime::ContactNotice> heard;
    auto subscription = runtime::subscribeContactChanges(
        [&](const runtime::ContactNotice& notice) { heard.push_back(notice); });

    EXPECT_EQ(runtime::eraseAccount("A"), "");
    expectGone(a);
    EXPECT_FALSE(hasSetting(b.friendContact, "A", "Seen"));
    expectWhole(b);
    EXPECT_FALSE(configured("A"));
    EXPECT_TRUE(configured("B"));
    ASSERT_EQ(heard.size(), 2u);
    for (const runtime::ContactNotice& notice : heard) {
        EXPECT_EQ(notice.module, "A");
        EXPECT_EQ(notice.change, runtime::ContactChange::Removed);
    }
    // Erasing again finds nothing and says no more.
    EXPECT_EQ(runtime::eraseAccount("A"), "");
    EXPECT_EQ(heard.size(), 2u);
    subscription.reset();

    // An account of the same name starts empty and gets new handles.
    runtime::addAccountConfig({"A", "Quorvel", L"Dana again"});
    const MCONTACT again = addContact("A", false);
    EXPECT_GT(again, std::max(a.room, b.room));
    EXPECT_THAT(runtime::listContactEvents(again), IsEmpty());
    EXPECT_FALSE(hasSetting(0, "A", "Password"));
    runtime::closeProfile();

    // The file holds no row of A's, and its search index is sound.
    for (const std::string& sql : std::vector<std::string>{
             "SELECT COUNT(*) FROM settings WHERE module = 'A'",
             "SELECT COUNT(*) FROM events WHERE module = 'A'",
             "SELECT COUNT(*) FROM event_files f LEFT JOIN events e ON e.id = f.event "
             "WHERE e.id IS NULL",
             "SELECT COUNT(*) FROM event_values v LEFT JOIN events e ON e.id = v.event "
             "WHERE e.id IS NULL",
             "SELECT COUNT(*) FROM event_search WHERE event_search MATCH 'apple' AND rowid IN (" +
                 std::to_string(a.message) + "," + std::to_string(a.photo) + ")"})
        EXPECT_EQ(onTheFile(folder.path(), sql), "0") << sql;
    EXPECT_EQ(onTheFile(folder.path(),
                        "INSERT INTO event_search(event_search, rank) "
                        "VALUES ('integrity-check', 1); SELECT 'ok'"),
              "ok");

    runtime::openProfile(folder.path());
    expectGone(a, {again});
    expectWhole(b);
    runtime::closeProfile();
}

TEST(AccountErase, AProfileThatCannotBeWrittenKeepsTheAccountWhole) {
    for (const Fault fault : {Fault::DiskFull, Fault::IoError}) {
        SCOPED_TRACE(fault == Fault::DiskFull ? "disk full" : "I/O error");
        runtime::testing::TempProfileFolder folder;
        runtime::testing::FailingVfs vfs;
        runtime::openProfile(folder.path());
        runtime::addAccountConfig({"A", "Quorvel", L"Dana"});
        const Filled a = fill("A");
        // A search while the disk fails cannot index what came since.
        EXPECT_EQ(hits("A"), 3u);
        // Held until the next write: the erasure must write it first or not
        // at all.
        writeSetting(a.friendContact, "A", "Nick", std::wstring_view(L"Elliot R."));
        writeSetting(a.friendContact, "A", "Nick", std::wstring_view(L"Elliot"));

        vfs.failWrites(fault);
        EXPECT_NE(runtime::eraseAccount("A"), "");
        expectWhole(a);
        EXPECT_TRUE(configured("A"));

        vfs.recover();
        runtime::closeProfile();
        runtime::openProfile(folder.path());
        expectWhole(a);
        EXPECT_TRUE(configured("A"));
        EXPECT_EQ(runtime::eraseAccount("A"), "");
        expectGone(a);
        runtime::closeProfile();
    }
}

TEST(AccountErase, SaysWhyWithoutAProfile) {
    EXPECT_EQ(runtime::eraseAccount("A"), "no profile is open");
}

}  // namespace
