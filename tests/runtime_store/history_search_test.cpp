// Finding messages by their words: case and accents folded, prefixes and
// phrases, filters by conversation and author, pages newest first, clear
// errors for queries the language refuses, and an index that stays in step
// with the events whatever writes or deletes them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/history_search.h"
#include "runtime/store/profile.h"
#include "runtime/store/profile_upgrade.h"
#include "runtime/testing/in_memory_profile.h"
#include "tests/runtime_store/first_column.h"

namespace {

using runtime::HistorySearch;
using runtime::SearchAuthor;

// Every event gets timestamp 1000, so the newest-first order the tests expect follows from storage
// order alone. An empty serverId is the default; in the history tests, messages without one are
// never refused as duplicates.
MEVENT receive(MCONTACT contact, std::string text, uint32_t flags = 0, std::string userId = {},
               std::string serverId = {}) {
    ReceiveRequest request;
    request.event.serverId = std::move(serverId);
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = 1000;
    request.event.flags = flags;
    request.event.text = std::move(text);
    request.event.userId = std::move(userId);
    return passToReceiveChain(0, request);
}

// Stores a file event with empty text. The tests find it by its caption or its file name.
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

// Only the query and the page size are set; every filter and marker keeps its default. One page of
// 1000 is enough for every test here except the batch test, which stores 1050 events and expects
// exactly 1000 hits back.
HistorySearch words(std::string query) {
    HistorySearch search;
    search.query = std::move(query);
    search.count = 1000;  // one page holds every hit of these tests
    return search;
}

// Selects events flagged as the profile's own. The contact and userId stay unset.
SearchAuthor mine() {
    SearchAuthor author;
    author.own = true;
    return author;
}

// Selects events by one contact. A room author also needs the userId: with it empty, the cases
// below match only the contact's own conversation.
SearchAuthor from(MCONTACT contact, std::string userId = {}) {
    SearchAuthor author;
    author.contact = contact;
    author.userId = std::move(userId);
    return author;
}

// Uses EXPECT, not ASSERT, so a refused query reports its text and still returns whatever hits
// came back, in result order.
std::vector<MEVENT> found(HistorySearch search) {
    runtime::SearchResult result = runtime::searchHistory(search);
    EXPECT_EQ(result.error, "") << search.query;
    std::vector<MEVENT> ids;
    for (const auto& hit : result.hits)
        ids.push_back(hit.event);
    return ids;
}

std::vector<MEVENT> found(const std::string& query) {
    return found(words(query));
}

// Runs one statement over a copy of the profile's files (the open profile
// keeps them to itself) and gives its first column of the first row.
std::string onACopy(const std::filesystem::path& folder, const std::string& sql) {
    runtime::testing::TempProfileFolder copy;
    // Copies the write-ahead log along with the database so the copy sees writes not yet
    // checkpointed. A file that fails to copy, such as an absent log, is skipped without throwing.
    for (const char* name : {"profile.db", "profile.db-wal"}) {
        std::error_code ignored;
        std::filesystem::copy_file(folder / name, copy.path() / name, ignored);
    }
    return store_testing::firstColumn(copy.path() / "profile.db", sql);
}

// All three contacts share module "A". The room is used as a group conversation, where userId
// tells authors apart.
class HistorySearchTest : public ::testing::Test {
  protected:
    runtime::testing::InMemoryProfile profile;
    MCONTACT ann = addContact("A", false);
    MCONTACT bob = addContact("A", false);
    MCONTACT room = addContact("A", false);
};

TEST_F(HistorySearchTest, WordsMatchWhateverTheirCaseAndAccents) {
    const MEVENT accented = receive(ann, "Meet me at the Café at noon");
    const MEVENT upper = receive(bob, "CAFÉ CLOSED");
    const MEVENT plain = receive(ann, "the cafe was nice");
    receive(ann, "nothing to see here");
    // All share one timestamp, so newest first is reverse storage order: plain, upper, then
    // accented.
    const std::vector<MEVENT> all = {plain, upper, accented};  // newest first
    for (const char* query : {"cafe", "café", "CAFE", "Cafè"})
        EXPECT_EQ(found(query), all) << query;
    // A prefix query matches cafe, café and CAFÉ alike, because folding applies to prefixes too.
    EXPECT_EQ(found("caf*"), all);
    EXPECT_EQ(found("cafe noon"), std::vector<MEVENT>{accented}) << "every word must occur";
    // A phrase needs its words adjacent and in order, so the reversed phrase below finds nothing.
    EXPECT_EQ(found("\"cafe closed\""), std::vector<MEVENT>{upper});
    EXPECT_EQ(found("\"closed cafe\""), std::vector<MEVENT>{});
    // Four hits: the three café messages plus "nothing to see here".
    EXPECT_EQ(found("cafe OR nothing").size(), 4u);
}

TEST_F(HistorySearchTest, PhotosAreFoundByCaptionAndFileNameNoticesNever) {
    const MEVENT photo = receivePhoto(ann, "photo_beach_42.jpg", "Sunset at the beach");
    // A notice is stored but never indexed, so "fetched" finds nothing below.
    receive(ann, "At least 3 earlier messages could not be fetched", kEventFlagNotice);
    // Its description is empty, so only the file name "holiday.png" can make it a hit.
    const MEVENT sentPhoto = runtime::addSentFileEvent(bob, 1000, [] {
        FileRecord file;
        file.fileName = "holiday.png";
        file.description = "";
        return file;
    }());
    EXPECT_EQ(found("sunset"), std::vector<MEVENT>{photo});
    EXPECT_EQ(found("beach"), std::vector<MEVENT>{photo}) << "caption and file name, once";
    // The file name is a column of its own in the index and can be searched alone.
    EXPECT_EQ(found("file_name:beach"), std::vector<MEVENT>{photo});
    EXPECT_EQ(found("holiday"), std::vector<MEVENT>{sentPhoto});
    EXPECT_EQ(found("fetched"), std::vector<MEVENT>{});
}

TEST_F(HistorySearchTest, SnippetsMarkTheMatchWithTheCallersMarkers) {
    receive(ann, "one two three Café five six seven eight nine ten eleven twelve thirteen");
    HistorySearch search = words("cafe");
    search.markStart = "\x1b[1m";
    search.markEnd = "\x1b[0m";
    search.ellipsis = "…";
    // With a window of four words and the match as the fourth, the snippet starts at the text's
    // first word. So the ellipsis appears only after it, where "five six…" is cut.
    search.snippetWords = 4;
    auto result = runtime::searchHistory(search);
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits[0].snippet, "one two three \x1b[1mCafé\x1b[0m…");
    EXPECT_EQ(result.hits[0].contact, ann);
    EXPECT_EQ(result.hits[0].module, "A");
    EXPECT_EQ(result.hits[0].timestamp, 1000u);
}

TEST_F(HistorySearchTest, FiltersByConversationAndAuthor) {
    const MEVENT fromAnn = receive(ann, "lunch today?");
    const MEVENT toAnn = receive(ann, "lunch sounds good", kEventFlagsOwn);
    const MEVENT fromBob = receive(bob, "lunch at noon");
    // Room events carry the author's userId. The filters below match on it, not on the room
    // contact.
    const MEVENT annInRoom = receive(room, "lunch for all", 0, "uid-ann");
    const MEVENT bobInRoom = receive(room, "no lunch for me", 0, "uid-bob");
    const MEVENT ownInRoom = receive(room, "lunch is on me", kEventFlagsOwn, "uid-me");
    struct Case {
        const char* name;
        std::optional<MCONTACT> conversation;
        std::optional<SearchAuthor> author;
        std::vector<MEVENT> expected;
    };
    const Case cases[] = {
        {"everything", {}, {}, {ownInRoom, bobInRoom, annInRoom, fromBob, toAnn, fromAnn}},
        {"in Ann's conversation", ann, {}, {toAnn, fromAnn}},
        {"in the room", room, {}, {ownInRoom, bobInRoom, annInRoom}},
        {"mine", {}, mine(), {ownInRoom, toAnn}},
        {"from Ann anywhere", {}, from(ann, "uid-ann"), {annInRoom, fromAnn}},
        {"from Ann in the room", room, from(ann, "uid-ann"), {annInRoom}},
        {"from Bob, no room id known", {}, from(bob), {fromBob}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistorySearch search = words("lunch");
        search.conversation = c.conversation;
        search.author = c.author;
        EXPECT_EQ(found(search), c.expected);
    }
}

TEST_F(HistorySearchTest, PagesGoFromTheNewestBackEachHitOnce) {
    std::vector<MEVENT> stored;
    // Alternates between two contacts, so paging must cross conversations and not restart within
    // one.
    for (int i = 0; i < 23; ++i)
        stored.push_back(receive(i % 2 ? ann : bob, "word number " + std::to_string(i)));
    // Reversed to newest first, the order pages give hits.
    std::reverse(stored.begin(), stored.end());
    // Sizes 23 and 50 check the end: a page that takes the last hit must report no more.
    for (std::size_t size : {1u, 5u, 23u, 50u}) {
        SCOPED_TRACE(size);
        std::vector<MEVENT> seen;
        HistorySearch search = words("word");
        search.count = size;
        for (;;) {
            auto result = runtime::searchHistory(search);
            ASSERT_EQ(result.error, "");
            for (const auto& hit : result.hits)
                seen.push_back(hit.event);
            if (!result.more)
                break;
            // The next page starts strictly before the last hit's id, so no hit repeats across
            // pages.
            search.before = result.hits.back().event;
        }
        EXPECT_EQ(seen, stored);
    }
}

TEST_F(HistorySearchTest, QueriesTheLanguageRefusesGetAnErrorInWords) {
    receive(ann, "hello");
    // Each of these is refused by the query language; the error must say "not understood".
    for (const char* query : {"\"unclosed", "hello AND", "(hello", "nosuchcolumn:hello", "e-mail",
                              "don't", "*", "NEAR(", ")"}) {
        SCOPED_TRACE(query);
        runtime::SearchResult result = runtime::searchHistory(words(query));
        EXPECT_TRUE(result.hits.empty());
        EXPECT_NE(result.error.find("not understood"), std::string::npos) << result.error;
    }
    // A blank query is also refused, though not necessarily with the same wording.
    for (const char* blank : {"", "   "}) {
        EXPECT_NE(runtime::searchHistory(words(blank)).error, "");
    }
    // The store goes on working after each refusal.
    EXPECT_EQ(found("hello").size(), 1u);
    // The same hyphenated word, quoted as a phrase, is accepted and simply finds nothing.
    EXPECT_EQ(found("\"e-mail\"").size(), 0u);
}

// Whatever adds or removes events keeps the index in step: received events
// written in a group, sent ones, a contact deleted with its history.
TEST(HistorySearchIndex, StaysInStepWithTheEvents) {
    // A real folder on disk, because onACopy copies the profile's files.
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    const MCONTACT ann = addContact("A", false);
    const MCONTACT bob = addContact("A", false);
    for (int i = 0; i < 5; ++i)
        receive(ann, "apple " + std::to_string(i));
    receivePhoto(ann, "apple.jpg", "an apple");
    receive(bob, "apple pie");
    runtime::addSentMessageEvent(bob, 1000, "apple crumble");
    // Eight hits: five numbered apples, the photo (caption and name count once), Bob's pie, and
    // the sent crumble.
    EXPECT_EQ(found("apple").size(), 8u);
    // Deleting Ann removes her six events. The index must drop them too, leaving Bob's two.
    ASSERT_TRUE(runtime::deleteContact(ann));
    EXPECT_EQ(found("apple").size(), 2u);
    // Queries the index table directly, past the search API, so stale rows would show in the
    // count.
    EXPECT_EQ(onACopy(folder.path(),
                      "SELECT COUNT(*) FROM event_search WHERE event_search MATCH "
                      "'apple'"),
              "2");
    // The index against its content, row for row.
    EXPECT_EQ(onACopy(folder.path(),
                      "INSERT INTO event_search(event_search, rank) "
                      "VALUES ('integrity-check', 1); SELECT 'ok'"),
              "ok");
    runtime::closeProfile();
}

// New events are indexed a thousand at a time as they are written, the rest
// when a search comes; one stored late, under an id the index has passed
// already, is indexed as it is stored.
TEST(HistorySearchIndex, TakesNewEventsInBatchesAndLateOnesAtOnce) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    const MCONTACT ann = addContact("A", false);
    // Stores 1050 events, which is more than one batch of a thousand.
    for (int i = 0; i < 1050; ++i)
        receive(ann, "kiwi " + std::to_string(i));
    runtime::countUnreadEvents(ann);  // a read: every held event is written
    // search_state records how far the index has reached.
    const int indexed = std::stoi(onACopy(folder.path(), "SELECT indexed_up_to FROM search_state"));
    // Only whole batches are indexed while writing, so 1050 stored events leave the index past
    // 1000 but short of 1050.
    EXPECT_GE(indexed, 1000);
    EXPECT_LT(indexed, 1050);
    // The search first brings the index up to date, so all 1050 match. Only 1000 come back because
    // words() sets count to 1000.
    EXPECT_EQ(runtime::searchHistory(words("kiwi")).hits.size(), 1000u);
    EXPECT_EQ(onACopy(folder.path(), "SELECT indexed_up_to FROM search_state"), "1050");

    MEVENT newer = 0;
    // The hook runs before an event with the given serverId is stored. For "late", it stores and
    // searches another event first, so a higher id enters the index before the lower one is
    // written.
    runtime::setBeforeEventStoredForTesting([&](MCONTACT, std::string_view serverId) {
        if (serverId != "late")
            return;
        newer = receive(ann, "banana newer");
        // Only the newer one is found; late is not stored yet.
        EXPECT_EQ(found("banana"), std::vector<MEVENT>{newer});
    });
    const MEVENT late = receive(ann, "banana late", 0, {}, "late");
    runtime::setBeforeEventStoredForTesting(nullptr);
    // Late's id is below newer's, so the index has already passed it when it is written. It must
    // therefore be indexed at once, not in a later batch.
    ASSERT_LT(late, newer);
    // Newest first by id: newer, then late.
    EXPECT_EQ(found("banana"), (std::vector<MEVENT>{newer, late}));
    EXPECT_EQ(onACopy(folder.path(),
                      "INSERT INTO event_search(event_search, rank) "
                      "VALUES ('integrity-check', 1); SELECT 'ok'"),
              "ok");
    runtime::closeProfile();
}

// A profile from before the index gets it when opened, with progress told.
TEST(HistorySearchIndex, IsBuiltForAnExistingProfileWithProgress) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    const MCONTACT ann = addContact("A", false);
    for (int i = 0; i < 50; ++i)
        receive(ann, "pear " + std::to_string(i));
    // Empty caption: it is found by "pear.jpg" alone, making 51 hits with the 50 messages.
    receivePhoto(ann, "pear.jpg", "");
    runtime::closeProfile();
    {
        // Back to the schema before the index, as an older build left it.
        sqlite3* raw = nullptr;
        const std::string file = (folder.path() / "profile.db").string();
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        // Removes the index's table, view, triggers and state, and sets user_version to 1. Opening
        // the profile then has to rebuild them.
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "DROP TABLE event_search; DROP VIEW event_texts; "
                               "DROP INDEX events_unread; DROP TABLE search_state; "
                               "PRAGMA user_version = 1; "
                               "DROP TRIGGER event_search_message_removed; "
                               "DROP TRIGGER event_search_message_changed; "
                               "DROP TRIGGER event_search_file_removed; "
                               "DROP TRIGGER event_search_file_changed;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    std::vector<runtime::UpgradeProgress> told;
    // Every progress report during the next open is collected.
    runtime::setProfileUpgradeProgress(
        [&](const runtime::UpgradeProgress& progress) { told.push_back(progress); });
    runtime::openProfile(folder.path());
    runtime::setProfileUpgradeProgress(nullptr);
    EXPECT_EQ(found("pear").size(), 51u);
    // At least a starting and a finishing report are expected.
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().done, 0u);
    EXPECT_EQ(told.back().done, 51u);
    EXPECT_EQ(told.back().total, 51u);
    // done never goes down, from 0 up to the total of 51.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end(),
                               [](const auto& a, const auto& b) { return a.done < b.done; }));
    // Events stored after the upgrade are indexed as they come.
    receive(ann, "pear again");
    EXPECT_EQ(found("pear").size(), 52u);
    EXPECT_EQ(onACopy(folder.path(),
                      "INSERT INTO event_search(event_search, rank) "
                      "VALUES ('integrity-check', 1); SELECT 'ok'"),
              "ok");
    runtime::closeProfile();
}

}  // namespace
