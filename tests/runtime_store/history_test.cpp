/*
 * Covers how the history stores what the receive chain passes it and what it gives back. It checks
 * that a received message keeps every field, that a server id is refused twice only within one
 * module and event type, and that requests that cannot be stored return 0. It also checks that an
 * account completes a file record before the record is written, that named values belong to one
 * event, and that a sent message can take its server id afterwards. Finally, it covers listing by
 * time then id, notification of subscribers, and that file data, values, duplicate checks and ids
 * survive reopening the profile.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "host/proto.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using ::testing::ElementsAre;

// An account that attaches the download address as private data and moves it
// into the record when the history stores the event, as a protocol does.
class FileAccount : public PROTO_INTERFACE {
  public:
    // Created under module "A", the contacts' module; the receive chain then calls it for their
    // file events.
    explicit FileAccount(const char* module) : PROTO_INTERFACE(module, L"Files") {}
    void CompleteFileEvent(MEVENT event, FileRecord& record) override {
        completedEvent = event;
        // The event must not be readable yet; the test checks that completion comes before
        // storage.
        storedBeforeCompletion = readEvent(event).has_value();
        // Moves the address out of privateData into the stored field and clears privateData, so
        // the stored record has no private data left.
        if (auto* address = std::any_cast<std::string>(&record.privateData)) {
            record.address = std::move(*address);
            record.privateData.reset();
        }
    }
    MEVENT completedEvent = 0;
    // Starts true, so if CompleteFileEvent is never called, the EXPECT_FALSE on it fails.
    bool storedBeforeCompletion = true;
};

ReceiveRequest message(MCONTACT contact, std::string serverId, std::string text = "hi",
                       uint32_t time = 1000) {
    ReceiveRequest request;
    request.contact = contact;
    request.service = std::string(kRecvMessageService);
    request.event.timestamp = time;
    request.event.text = std::move(text);
    request.event.serverId = std::move(serverId);
    return request;
}

// Reuses the message builder with empty text and switches to the file service. The address travels
// in privateData for the account to move into the record.
ReceiveRequest photo(MCONTACT contact, std::string serverId, std::string address) {
    ReceiveRequest request = message(contact, std::move(serverId), "");
    request.service = std::string(kRecvFileService);
    FileRecord file;
    file.privateData = std::move(address);
    file.fileName = "photo.jpg";
    file.description = "a caption";
    request.file = std::move(file);
    return request;
}

class HistoryTest : public ::testing::Test {
  protected:
    runtime::testing::InMemoryProfile profile;
    MCONTACT contact = addContact("A", false);
};

TEST_F(HistoryTest, AReceivedMessageIsStoredWithAllItsFields) {
    // The explicit length of 12 keeps the zero byte and everything after it; a plain C string
    // would stop at the zero.
    ReceiveRequest request =
        message(contact, "srv-1", std::string("bin\0ary \xF0\x9F\x98\x80", 12));
    request.event.flags = kEventFlagsOwn;
    request.event.userId = "author-7";
    MEVENT id = passToReceiveChain(0, request);
    ASSERT_NE(id, 0u);
    auto stored = readEvent(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, id);
    EXPECT_EQ(stored->contact, contact);
    EXPECT_EQ(stored->module, "A");
    EXPECT_EQ(stored->type, kEventTypeMessage);
    EXPECT_EQ(stored->record.timestamp, 1000u);
    EXPECT_EQ(stored->record.flags, kEventFlagsOwn);
    EXPECT_EQ(stored->record.text, request.event.text);
    EXPECT_EQ(stored->record.serverId, "srv-1");
    EXPECT_EQ(stored->record.userId, "author-7");
    // A text message carries no file record.
    EXPECT_FALSE(stored->file);
}

// A server id may appear once per module and event type: the text event and
// the photo's file event of one message share it.
TEST_F(HistoryTest, DuplicatesAreRefusedPerModuleAndType) {
    // Module "B" makes a second account, used for the same server id elsewhere.
    MCONTACT other = addContact("B", false);
    struct Step {
        const char* name;
        ReceiveRequest request;
        bool stored;
    };
    // The text and photo share "m1" because they differ in type; their repeats are refused. "m1"
    // under B is new, and empty ids are never checked.
    Step steps[] = {
        {"first text", message(contact, "m1"), true},
        {"photo of the same message", photo(contact, "m1", "https://x/1"), true},
        {"text again", message(contact, "m1"), false},
        {"photo again", photo(contact, "m1", "https://x/1"), false},
        {"same id in another account", message(other, "m1"), true},
        {"no server id", message(contact, ""), true},
        {"no server id again", message(contact, ""), true},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(passToReceiveChain(0, step.request) != 0, step.stored);
    }
    // Four events for this contact: the first text, the photo, and both messages without a server
    // id.
    EXPECT_EQ(runtime::listContactEvents(contact).size(), 4u);
}

TEST_F(HistoryTest, FindByServerIdGivesTheFirstEventOfAnyType) {
    // The photo is stored first, so the lookup below returns it, not the text.
    MEVENT photoEvent = passToReceiveChain(0, photo(contact, "m1", "https://x/1"));
    MEVENT textEvent = passToReceiveChain(0, message(contact, "m1"));
    ASSERT_NE(textEvent, 0u);
    EXPECT_EQ(findEventByServerId("A", "m1"), photoEvent);
    EXPECT_EQ(findEventByServerId("B", "m1"), 0u);
    EXPECT_EQ(findEventByServerId("A", "m2"), 0u);
    // An empty server id never matches, although two events may have one.
    EXPECT_EQ(findEventByServerId("A", ""), 0u);
}

TEST_F(HistoryTest, RequestsThatCannotBeStoredGiveZero) {
    ReceiveRequest unknownService = message(contact, "x");
    unknownService.service = "/RecvSomething";
    ReceiveRequest fileWithoutRecord = message(contact, "y");
    fileWithoutRecord.service = std::string(kRecvFileService);
    // Contact 0, an unknown contact 777, an unknown service, and a file request without a record
    // each yield 0, and none leaves an event.
    EXPECT_EQ(passToReceiveChain(0, message(0, "a")), 0u);
    EXPECT_EQ(passToReceiveChain(0, message(777, "b")), 0u);
    EXPECT_EQ(passToReceiveChain(0, unknownService), 0u);
    EXPECT_EQ(passToReceiveChain(0, fileWithoutRecord), 0u);
    EXPECT_TRUE(runtime::listContactEvents(contact).empty());
}

TEST_F(HistoryTest, TheAccountCompletesTheFileRecordBeforeItIsStored) {
    // The account exists only for this test's call; its callback runs inside passToReceiveChain.
    FileAccount account("A");
    MEVENT id = passToReceiveChain(0, photo(contact, "p1", "https://cdn/p1.jpg"));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(account.completedEvent, id);
    EXPECT_FALSE(account.storedBeforeCompletion);
    auto stored = readEvent(id);
    ASSERT_TRUE(stored && stored->file);
    EXPECT_EQ(stored->type, kEventTypeFile);
    EXPECT_EQ(stored->file->address, "https://cdn/p1.jpg");
    EXPECT_EQ(stored->file->fileName, "photo.jpg");
    EXPECT_EQ(stored->file->description, "a caption");
    EXPECT_FALSE(stored->file->privateData.has_value());
}

TEST_F(HistoryTest, EventValuesAreNamedPerEvent) {
    MEVENT first = passToReceiveChain(0, message(contact, "1"));
    MEVENT second = passToReceiveChain(0, message(contact, "2"));
    setEventValue(first, "ft", 10);
    // The second write replaces the first value under the same name.
    setEventValue(first, "ft", 2048);
    setEventValue(second, "other", 1);
    // Writing to an event that does not exist stores nothing, as the read of 9999 below shows.
    setEventValue(9999, "ft", 1);
    EXPECT_EQ(readEventValue(first, "ft"), 2048u);
    // Names are per event: "ft" on first gives second nothing.
    EXPECT_EQ(readEventValue(second, "ft"), std::nullopt);
    EXPECT_EQ(readEventValue(9999, "ft"), std::nullopt);
}

TEST_F(HistoryTest, ASentMessageTakesItsServerIdLater) {
    MEVENT sent = runtime::addSentMessageEvent(contact, 2000, "out");
    ASSERT_NE(sent, 0u);
    EXPECT_EQ(readEvent(sent)->record.flags, kEventFlagSent);
    // The id is set after storage and is then found like a received one.
    EXPECT_TRUE(runtime::setEventServerId(sent, "s-9"));
    EXPECT_EQ(findEventByServerId("A", "s-9"), sent);
    // Its echo from the service is then a duplicate.
    EXPECT_EQ(passToReceiveChain(0, message(contact, "s-9")), 0u);

    MEVENT another = runtime::addSentMessageEvent(contact, 2001, "out 2");
    // The same server id under the same module and type is refused for a second event, and an
    // unknown event is refused too. Neither refusal changes the stored id.
    EXPECT_FALSE(runtime::setEventServerId(another, "s-9"));
    EXPECT_FALSE(runtime::setEventServerId(4242, "s-10"));
    EXPECT_EQ(readEvent(another)->record.serverId, "");
}

TEST_F(HistoryTest, AContactsEventsAreListedByTimeThenId) {
    MEVENT late = passToReceiveChain(0, message(contact, "a", "late", 300));
    MEVENT early = passToReceiveChain(0, message(contact, "b", "early", 100));
    // Same time as late but a higher id, so it lists after late.
    MEVENT sameTime = runtime::addSentMessageEvent(contact, 300, "same time, later id");
    // An event of another contact in between must not appear.
    passToReceiveChain(0, message(addContact("A", false), "c", "elsewhere", 200));
    std::vector<MEVENT> ids;
    for (const auto& event : runtime::listContactEvents(contact))
        ids.push_back(event.id);
    EXPECT_THAT(ids, ElementsAre(early, late, sameTime));
}

TEST_F(HistoryTest, SubscribersHearOfEveryAddedEventUntilTheyLeave) {
    std::vector<MEVENT> heard;
    auto subscription =
        runtime::subscribeEventAdded([&](const StoredEvent& event) { heard.push_back(event.id); });
    MEVENT received = passToReceiveChain(0, message(contact, "1"));
    // A refused duplicate stores nothing and so notifies no one.
    passToReceiveChain(0, message(contact, "1"));  // refused: not heard
    MEVENT sent = runtime::addSentMessageEvent(contact, 1, "x");
    // After reset, the third event below is not heard.
    subscription.reset();
    passToReceiveChain(0, message(contact, "2"));
    EXPECT_THAT(heard, ElementsAre(received, sent));
}

TEST_F(HistoryTest, ASubscriberMayLeaveFromItsOwnCallback) {
    int calls = 0;
    runtime::EventSubscription subscription;
    subscription = runtime::subscribeEventAdded([&](const StoredEvent&) {
        ++calls;
        // Leaving inside the callback must not disturb the call in progress; the second message
        // then reaches no one.
        subscription.reset();
    });
    passToReceiveChain(0, message(contact, "1"));
    passToReceiveChain(0, message(contact, "2"));
    EXPECT_EQ(calls, 1);
}

TEST(HistoryOnDisk, FileEventsAndValuesSurviveReopening) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    MCONTACT contact = addContact("A", false);
    MEVENT id = 0;
    {
        FileAccount account("A");
        // The account lives only in this scope, so it is gone before the profile closes.
        id = passToReceiveChain(0, photo(contact, "p1", "https://cdn/p1.jpg"));
    }
    setEventValue(id, "ft", 512);
    runtime::closeProfile();

    runtime::openProfile(folder.path());
    auto stored = readEvent(id);
    ASSERT_TRUE(stored && stored->file);
    EXPECT_EQ(stored->file->address, "https://cdn/p1.jpg");
    EXPECT_EQ(readEventValue(id, "ft"), 512u);
    EXPECT_EQ(findEventByServerId("A", "p1"), id);
    // The duplicate check still holds after reopening.
    EXPECT_EQ(passToReceiveChain(0, photo(contact, "p1", "https://cdn/p1.jpg")), 0u);
    MEVENT next = runtime::addSentMessageEvent(contact, 5, "new");
    // New ids keep growing past those stored before the reopen.
    EXPECT_GT(next, id);
    runtime::closeProfile();
}

}  // namespace
