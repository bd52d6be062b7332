// A user's messages arriving, end to end.
#include <gtest/gtest.h>

#include "sim/image.h"
#include "tests/e2e_receive/receive_fixture.h"

namespace receive_e2e {
namespace {

class ReceiveTest : public ReceiveFixture {
  protected:
    quorvel_sim::PostedMessage post(const std::string& author, const std::string& peer,
                                    const std::string& text, int photos = 0) {
        quorvel_sim::PostSpec spec;
        spec.author = author;
        spec.peer = peer;
        spec.text = text;
        for (int i = 0; i < photos; ++i)
            spec.photos.push_back({quorvel_sim::makePng(8, 8, i), true});
        return sim().state().post(spec);
    }
};

bool IsOwn(const StoredEvent& event) {
    return (event.record.flags & kEventFlagsOwn) == kEventFlagsOwn;
}

TEST_F(ReceiveTest, FriendsMessageArrivesOnceInOrderWithItsPhoto) {
    ASSERT_TRUE(goOnline());
    ASSERT_NE(contactOf(bob), 0u);  // a friend, from the friends list
    EXPECT_EQ(readSetting(contactOf(bob), kModule, "Nick", L""), L"Bob Stone");

    post(bob, ann, "hello Ann");
    const auto photo = post(bob, ann, "our cat", 1);
    runRound();
    runRound();  // nothing new: nothing more

    const auto events = history(bob);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, kEventTypeMessage);
    EXPECT_EQ(events[0].record.text, "hello Ann");
    EXPECT_FALSE(IsOwn(events[0]));
    ASSERT_EQ(events[1].type, kEventTypeFile);
    ASSERT_TRUE(events[1].file.has_value());
    EXPECT_EQ(events[1].record.serverId, photo.messageId);
    EXPECT_EQ(events[1].file->fileName, "photo_" + photo.attachmentIds.at(0) + ".jpg");
    EXPECT_EQ(events[1].file->description, "our cat");
    EXPECT_TRUE(events[1].file->address.starts_with("https://")) << events[1].file->address;
    EXPECT_LE(events[0].record.timestamp, events[1].record.timestamp);
    goOffline();
}

TEST_F(ReceiveTest, RestartDoesNotDeliverAgain) {
    ASSERT_TRUE(goOnline());
    post(bob, ann, "before the restart");
    runRound();
    ASSERT_EQ(history(bob).size(), 1u);

    restartHost();
    ASSERT_TRUE(goOnline());
    runRound();
    EXPECT_EQ(history(bob).size(), 1u);

    post(bob, ann, "after the restart");
    runRound();
    const auto events = history(bob);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].record.text, "after the restart");
    goOffline();
}

TEST_F(ReceiveTest, OwnMessageFromAnotherDeviceArrivesAsOwn) {
    post(bob, ann, "hi");
    ASSERT_TRUE(goOnline());
    ASSERT_EQ(history(bob).size(), 1u);

    post(ann, bob, "typed on my phone");
    runRound();
    const auto events = history(bob);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].record.text, "typed on my phone");
    EXPECT_TRUE(IsOwn(events[1]));
    goOffline();
}

TEST_F(ReceiveTest, ConversationNeverSeenIsNotReplayed) {
    const std::string carol = sim().state().addUser({"", {"carol"}, "pw", "Carol", "", ""});
    const std::string dave = sim().state().addUser({"", {"dave"}, "pw", "Dave", "", ""});
    sim().state().addFriendship(ann, carol);
    // Carol's old conversation is read; Dave has one message unread after
    // older ones that Ann read elsewhere.
    post(carol, ann, "old news");
    post(ann, carol, "old answer");
    for (const char* text : {"d1", "d2"})
        post(dave, ann, text);
    for (const auto& c : sim().state().conversations(ann, 50)) {
        sim().state().latestMessages(ann, c.id, 30, true);  // read on another device
    }
    post(dave, ann, "d3 unread");

    ASSERT_TRUE(goOnline());
    EXPECT_TRUE(history(carol).empty());
    const auto daves = history(dave);
    ASSERT_EQ(daves.size(), 1u);
    EXPECT_EQ(daves[0].record.text, "d3 unread");
    EXPECT_NE(contactOf(dave), 0u);
    EXPECT_FALSE(isOnList(contactOf(dave)));  // not a friend: a temporary contact

    post(carol, ann, "new news");
    runRound();
    const auto carols = history(carol);
    ASSERT_EQ(carols.size(), 1u);
    EXPECT_EQ(carols[0].record.text, "new news");
    goOffline();
}

TEST_F(ReceiveTest, ExpiredSessionIsRenewedAndTheNextRoundPolls) {
    ASSERT_TRUE(goOnline());
    const std::size_t lists = sim().requests().count("api/messagesV2/getList");
    const std::size_t logins = sim().requests().count("api/auth/loginByToken");
    sim().state().expireSessions(ann);
    post(bob, ann, "are you there?");

    runRound();  // refused as expired: a new login, no conversation handled
    EXPECT_EQ(logCount("session expired, logging in again"), 1u);
    EXPECT_EQ(sim().requests().count("api/auth/loginByToken"), logins + 1);
    EXPECT_TRUE(history(bob).empty());
    EXPECT_EQ(account().currentStatus, kStatusOnline);

    runRound();
    EXPECT_EQ(sim().requests().count("api/messagesV2/getList"), lists + 2);
    ASSERT_EQ(history(bob).size(), 1u);
    EXPECT_EQ(history(bob)[0].record.text, "are you there?");
    goOffline();
}

TEST_F(ReceiveTest, FourRoundsWithoutAnAnswerTakeTheAccountOffline) {
    ASSERT_TRUE(goOnline());
    sim().faults().add(
        {.path = "api/messagesV2/getList", .count = 4, .kind = quorvel_sim::FaultKind::Drop});
    for (int i = 0; i < 3; ++i)
        runRound();
    EXPECT_EQ(account().currentStatus, kStatusOnline);

    ASSERT_TRUE(waits_.releaseOne());
    ASSERT_TRUE(waitForStatus(kStatusOffline));
    ASSERT_TRUE(runtime::waitForAccountThreads(account(), kGuard));
    EXPECT_EQ(logCount("the server does not answer, going offline"), 1u);
    EXPECT_EQ(sim().faults().pending(), 0u);
}

}  // namespace
}  // namespace receive_e2e
