// A user's messages arriving, end to end.
#include <gtest/gtest.h>

#include <map>

#include "sim/conversations.h"
#include "sim/image.h"
#include "tests/e2e_receive/receive_fixture.h"

namespace receive_e2e {
namespace {

// ReceiveTest adds a helper that posts straight into the sim's state, so the plug-in learns of the
// message only in a later poll round.
class ReceiveTest : public ReceiveFixture {
  protected:
    // Posts to a peer, which is a private conversation. It attaches `photos` 8×8 PNGs, passing
    // each its own index i. The returned PostedMessage carries the messageId and attachmentIds
    // that the photo test compares with the stored event.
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

// The whole kEventFlagsOwn mask must be set, not just one of its bits.
bool IsOwn(const StoredEvent& event) {
    return (event.record.flags & kEventFlagsOwn) == kEventFlagsOwn;
}

// Unlike IsOwn, any bit of kEventFlagNotice counts.
bool IsNotice(const StoredEvent& event) {
    return (event.record.flags & kEventFlagNotice) != 0;
}

// More new messages in one conversation than one fetch brings (the service
// hands out the newest 30): those that came are delivered once each, in
// order; the older ones are announced by one notice, only when some are
// missing; neither more news nor a restart repeats anything.
TEST_F(ReceiveTest, MoreNewsThanOneFetchBringsIsAnnouncedOnceAndNothingRepeats) {
    // conversation and author stay empty until open fills them. sent grows as write is called.
    struct Case {
        bool marked;  // the conversation was fetched before the burst
        bool room;
        int burst;
        std::string conversation;  // the sim's id, as Ann sees it
        std::string author;
        std::vector<std::string> sent;  // texts of the burst and after
    };
    std::vector<Case> cases;
    // This gives 2×2×4 = 16 cases. Bursts 29, 30 and 31 sit around the fetch limit of 30, and a
    // burst of 45 leaves 15 missing.
    for (bool marked : {true, false}) {
        for (bool room : {false, true}) {
            for (int burst : {29, 30, 31, 45})
                cases.push_back({marked, room, burst, "", "", {}});
        }
    }
    // Labels the SCOPED_TRACE output, for example "no mark, room, 31".
    const auto name = [](const Case& c) {
        return std::string(c.marked ? "mark" : "no mark") + (c.room ? ", room, " : ", private, ") +
               std::to_string(c.burst);
    };
    // made numbers the writers, so each case gets its own user and room: "writer1" with "Room 1",
    // and so on.
    int made = 0;
    const auto open = [&](Case& c) {
        const std::string n = std::to_string(++made);
        c.author = sim().state().addUser({"", {"writer" + n}, "pw", "Writer", n, ""});
        if (c.room) {
            c.conversation = sim().state().createGroupChat(c.author, "Room " + n, {ann});
        } else {
            // A private conversation's id is derived from the other user's id, so no sim call is
            // needed.
            c.conversation = quorvel_sim::privateConversationId(c.author);
        }
    };
    // Rooms are addressed by chatId and private cases by peer, and the peer is always ann.
    const auto write = [&](Case& c, const std::string& text) {
        quorvel_sim::PostSpec spec;
        spec.author = c.author;
        if (c.room)
            spec.chatId = c.conversation;
        else
            spec.peer = ann;
        spec.text = text;
        sim().state().post(spec);
    };
    // Private histories are found through the author's UID. Rooms are found through the contact
    // whose ConvId setting equals the sim's id. Without a contact the result is empty.
    const auto events = [&](const Case& c) {
        if (!c.room)
            return history(c.author);
        const auto rooms = findContactsBySetting(kModule, "ConvId", c.conversation);
        return rooms.empty() ? std::vector<StoredEvent>{}
                             : runtime::listContactEvents(rooms.front());
    };

    // The marked conversations are fetched once before their burst.
    for (Case& c : cases) {
        // Marked cases get one message before goOnline, whose first round stores "seen". Unmarked
        // cases are opened only afterwards, so the plug-in first meets them with the burst.
        if (c.marked) {
            open(c);
            write(c, "seen");
        }
    }
    ASSERT_TRUE(goOnline());
    for (Case& c : cases) {
        if (!c.marked)
            open(c);
        for (int i = 0; i < c.burst; ++i) {
            c.sent.push_back("burst " + std::to_string(i));
            write(c, c.sent.back());
        }
    }
    // A single round must take in all 16 bursts.
    runRound();

    std::map<std::string, std::vector<StoredEvent>> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        const auto stored = events(c);
        std::vector<std::string> texts;
        std::vector<std::string> notices;
        for (const StoredEvent& e : stored) {
            if (IsNotice(e)) {
                notices.push_back(e.record.text);
                // For a marked case only "seen" precedes the notice. An unmarked case begins with
                // it.
                EXPECT_EQ(texts.size(), c.marked ? 1u : 0u) << "the notice stands where the gap is";
            } else {
                texts.push_back(e.record.text);
            }
        }
        // These are the last min(burst, 30) texts sent. For a burst of 45 that is "burst 15"
        // through "burst 44". For 29 it is all of them.
        std::vector<std::string> expected(c.sent.end() - std::min<std::ptrdiff_t>(c.burst, 30),
                                          c.sent.end());
        if (c.marked)
            expected.insert(expected.begin(), "seen");
        EXPECT_EQ(texts, expected);
        // A burst of 31 leaves 1 missing and needs "At least one earlier". A burst of 45 needs "At
        // least 15 earlier".
        if (c.burst > 30) {
            ASSERT_EQ(notices.size(), 1u);
            const int missing = c.burst - 30;
            const std::string count =
                "At least " + (missing == 1 ? "one" : std::to_string(missing)) + " earlier";
            EXPECT_NE(notices[0].find(count), std::string::npos) << notices[0];
            EXPECT_NE(notices[0].find("can be read on the service"), std::string::npos);
            // The notice of a marked case must not contain "before". The notice of an unmarked
            // case must not contain "between".
            EXPECT_EQ(notices[0].find(c.marked ? "before" : "between"), std::string::npos);
        } else {
            EXPECT_TRUE(notices.empty()) << notices.front();
        }
        // The contact comes from the first stored event, or 0 if none is stored. Its unread count
        // must equal the number of messages only.
        EXPECT_EQ(runtime::countUnreadEvents(stored.empty() ? 0 : stored.front().contact),
                  texts.size())
            << "a notice is never unread";
        // Keyed by the sim's conversation id, which differs per case because each case has its own
        // author.
        before[c.conversation] = stored;
    }

    // Comparing serverIds catches a duplicate or reordered delivery even where texts alone would
    // match.
    const auto ids = [](const std::vector<StoredEvent>& stored) {
        std::vector<std::string> serverIds;
        for (const StoredEvent& e : stored)
            serverIds.push_back(e.record.serverId);
        return serverIds;
    };
    // The host reloads from the same profile folder. Both goOnline's first round and the extra
    // round must leave every history as it was.
    restartHost();
    ASSERT_TRUE(goOnline());
    runRound();
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c) + ", after the restart");
        EXPECT_EQ(ids(events(c)), ids(before[c.conversation]));
    }

    // News after the gap: only the news, once.
    for (Case& c : cases) {
        for (const char* text : {"later 1", "later 2"})
            write(c, text);
    }
    // The second round finds nothing new and must add nothing.
    runRound();
    runRound();
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c) + ", more news");
        std::vector<std::string> expected = ids(before[c.conversation]);
        const auto stored = events(c);
        // The earlier events stay untouched, and exactly the two new texts follow with no further
        // notice.
        ASSERT_EQ(stored.size(), expected.size() + 2);
        EXPECT_EQ(ids(std::vector<StoredEvent>(stored.begin(), stored.end() - 2)), expected);
        EXPECT_EQ(stored[stored.size() - 2].record.text, "later 1");
        EXPECT_EQ(stored.back().record.text, "later 2");
    }
    goOffline();
}

TEST_F(ReceiveTest, FriendsMessageArrivesOnceInOrderWithItsPhoto) {
    ASSERT_TRUE(goOnline());
    // The contact exists before any message arrives, because the friends list was loaded while
    // going online.
    ASSERT_NE(contactOf(bob), 0u);  // a friend, from the friends list
    EXPECT_EQ(readSetting(contactOf(bob), kModule, "Nick", L""), L"Bob Stone");

    post(bob, ann, "hello Ann");
    const auto photo = post(bob, ann, "our cat", 1);
    runRound();
    // Both posts were already fetched in the first round.
    runRound();  // nothing new: nothing more

    const auto events = history(bob);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, kEventTypeMessage);
    EXPECT_EQ(events[0].record.text, "hello Ann");
    EXPECT_FALSE(IsOwn(events[0]));
    ASSERT_EQ(events[1].type, kEventTypeFile);
    ASSERT_TRUE(events[1].file.has_value());
    EXPECT_EQ(events[1].record.serverId, photo.messageId);
    // The file name is built from the sim's first attachment id.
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
    // Both goOnline's round and this one have run, yet there is one event.
    ASSERT_EQ(history(bob).size(), 1u);

    restartHost();
    ASSERT_TRUE(goOnline());
    runRound();
    // After the restart, goOnline's first round plus one more still leave a single event.
    EXPECT_EQ(history(bob).size(), 1u);

    post(bob, ann, "after the restart");
    runRound();
    const auto events = history(bob);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].record.text, "after the restart");
    goOffline();
}

TEST_F(ReceiveTest, OwnMessageFromAnotherDeviceArrivesAsOwn) {
    // Posted before going online, so goOnline's first round fetches it.
    post(bob, ann, "hi");
    ASSERT_TRUE(goOnline());
    ASSERT_EQ(history(bob).size(), 1u);

    // Ann's own post, made outside the plug-in, lands in Bob's history.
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
    // Passing true to latestMessages marks up to 30 messages read in each of Ann's first 50
    // conversations. That covers Carol's, and Dave's d1 and d2.
    for (const auto& c : sim().state().conversations(ann, 50)) {
        sim().state().latestMessages(ann, c.id, 30, true);  // read on another device
    }
    // Posted after the marking, so it is Dave's only unread message.
    post(dave, ann, "d3 unread");

    ASSERT_TRUE(goOnline());
    // A conversation with nothing unread is not fetched into history at all.
    EXPECT_TRUE(history(carol).empty());
    const auto daves = history(dave);
    ASSERT_EQ(daves.size(), 1u);
    EXPECT_EQ(daves[0].record.text, "d3 unread");
    EXPECT_NE(contactOf(dave), 0u);
    EXPECT_FALSE(isOnList(contactOf(dave)));  // not a friend: a temporary contact

    // Carol's conversation is now known, so later news arrives normally.
    post(carol, ann, "new news");
    runRound();
    const auto carols = history(carol);
    ASSERT_EQ(carols.size(), 1u);
    EXPECT_EQ(carols[0].record.text, "new news");
    goOffline();
}

TEST_F(ReceiveTest, ExpiredSessionIsRenewedAndTheNextRoundPolls) {
    ASSERT_TRUE(goOnline());
    // Baselines taken before the expiry, so the later checks count only the new requests.
    const std::size_t lists = sim().requests().count("api/messagesV2/getList");
    const std::size_t logins = sim().requests().count("api/auth/loginByToken");
    sim().state().expireSessions(ann);
    post(bob, ann, "are you there?");

    runRound();  // refused as expired: a new login, no conversation handled
    EXPECT_EQ(logCount("session expired, logging in again"), 1u);
    EXPECT_EQ(sim().requests().count("api/auth/loginByToken"), logins + 1);
    EXPECT_TRUE(history(bob).empty());
    // The refused round renews the session without changing the status.
    EXPECT_EQ(account().currentStatus, kStatusOnline);

    runRound();
    // Two more getList calls: the refused one and the one in the next round.
    EXPECT_EQ(sim().requests().count("api/messagesV2/getList"), lists + 2);
    ASSERT_EQ(history(bob).size(), 1u);
    EXPECT_EQ(history(bob)[0].record.text, "are you there?");
    goOffline();
}

TEST_F(ReceiveTest, FourRoundsWithoutAnAnswerTakeTheAccountOffline) {
    ASSERT_TRUE(goOnline());
    // Drops exactly four getList answers.
    sim().faults().add(
        {.path = "api/messagesV2/getList", .count = 4, .kind = quorvel_sim::FaultKind::Drop});
    // Three unanswered rounds still leave the account online.
    for (int i = 0; i < 3; ++i)
        runRound();
    EXPECT_EQ(account().currentStatus, kStatusOnline);

    // releaseOne is used instead of runRound because after the fourth drop the worker goes offline
    // and waits no more.
    ASSERT_TRUE(waits_.releaseOne());
    ASSERT_TRUE(waitForStatus(kStatusOffline));
    ASSERT_TRUE(runtime::waitForAccountThreads(account(), kGuard));
    EXPECT_EQ(logCount("the server does not answer, going offline"), 1u);
    // All four faults were consumed, one per round.
    EXPECT_EQ(sim().faults().pending(), 0u);
}

}  // namespace
}  // namespace receive_e2e
