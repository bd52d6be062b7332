// What becomes of a sent text: stored with the service's id when the service
// took it (once, even when a poll fetches it back first or at the same
// moment), kept with its reason when it failed, and told to every face as it
// happens, the terminal's lines included.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/core/core_events.h"
#include "app/core/sent_messages.h"
#include "app/terminal/console.h"
#include "app/terminal/event_lines.h"
#include "host/acks.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "line_collector.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "live";

class SentMessagesTest : public ::testing::Test {
  protected:
    SentMessagesTest() {
        runtime::addAccountConfig({kModule, "Test", L"Live"});
        writeSetting(contact, kModule, "FirstName", std::wstring_view(L"Elliot"));
    }

    void expect(int sequence, const std::string& text) {
        auto lock = sent.lockSends();
        sent.expectSend(kModule, sequence, contact, text, 1700000000);
    }
    // The service's copy of an own message, as a poll brings it back.
    ReceiveRequest echoOf(const std::string& text, const std::string& serverId) const {
        return {contact,
                std::string(kRecvMessageService),
                {1700000000, kEventFlagsOwn, text, serverId, ""},
                std::nullopt};
    }
    // What a second face (not the terminal) was told.
    std::vector<app::SendOutcome> outcomes() const {
        std::vector<app::SendOutcome> found;
        for (const app::CoreEvent& event : told) {
            if (const auto* outcome = std::get_if<app::SendOutcome>(&event))
                found.push_back(*outcome);
        }
        return found;
    }

    runtime::testing::TestHost host;
    MCONTACT contact = addContact(kModule, false);
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    app::CoreEvents faces;
    app::EventLines lines{console, faces};
    std::vector<app::CoreEvent> told;
    app::CoreEvents::Subscription page =
        faces.subscribe([this](const app::CoreEvent& event) { told.push_back(event); });
    app::SentMessages sent{faces};
};

TEST_F(SentMessagesTest, SuccessStoresTheSentMessageWithTheServiceId) {
    expect(1, "hello there");
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 1, std::string("m-77"));
    EXPECT_TRUE(out.contains("[live] message to Elliot: sent"));
    std::vector<StoredEvent> events = runtime::listContactEvents(contact);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.text, "hello there");
    EXPECT_EQ(events[0].record.serverId, "m-77");
    EXPECT_NE(events[0].record.flags & kEventFlagSent, 0u);
    EXPECT_EQ(events[0].record.timestamp, 1700000000u);
    EXPECT_NE(findEventByServerId(kModule, "m-77"), 0u);
}

TEST_F(SentMessagesTest, FailureShowsTheReasonAndStoresNothing) {
    expect(2, "hello");
    reportAck(kModule, contact, AckType::Message, AckResult::Failed, 2,
              std::wstring(L"The message was not sent: no connection"));
    EXPECT_TRUE(
        out.contains("[live] message to Elliot: failed: The message was not sent: no connection"));
    EXPECT_TRUE(runtime::listContactEvents(contact).empty());
}

TEST_F(SentMessagesTest, AMessageFetchedBackBeforeItsAckIsNotStoredTwice) {
    expect(3, "hi");
    ASSERT_NE(passToReceiveChain(0, echoOf("hi", "m-78")), 0u);
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 3, std::string("m-78"));
    EXPECT_EQ(runtime::listContactEvents(contact).size(), 1u);
    EXPECT_TRUE(out.contains("[live] message to Elliot: sent"));
}

// The poll stores the service's copy while the acknowledgement is storing the
// sent message: still one event, with the service's id.
TEST_F(SentMessagesTest, AnEchoStoredWhileTheSentMessageIsStoredLeavesOneEvent) {
    expect(4, "racing");
    bool echoed = false;
    runtime::setBeforeEventStoredForTesting([&](MCONTACT to, std::string_view serverId) {
        if (echoed || to != contact || (!serverId.empty() && serverId != "m-79"))
            return;
        echoed = true;  // the echo's own store comes through here too
        EXPECT_NE(passToReceiveChain(0, echoOf("racing", "m-79")), 0u);
    });
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 4, std::string("m-79"));
    runtime::setBeforeEventStoredForTesting(nullptr);
    ASSERT_TRUE(echoed);
    const std::vector<StoredEvent> events = runtime::listContactEvents(contact);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.serverId, "m-79");
    EXPECT_TRUE(out.contains("[live] message to Elliot: sent"));
}

TEST_F(SentMessagesTest, AcksOfOtherSendsAreLeftAlone) {
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 9, std::string("m-1"));
    EXPECT_FALSE(out.contains("message to"));
    EXPECT_TRUE(runtime::listContactEvents(contact).empty());
}

TEST_F(SentMessagesTest, ARoomSendRefusedAtOnceIsShownThoughRoomsConfirmNothing) {
    const MCONTACT room = addContact(kModule, false);
    writeSetting(room, kModule, "ChatRoom", uint8_t{1});
    writeSetting(room, kModule, "ChatRoomTitle", std::wstring_view(L"Hike"));
    reportAck(kModule, room, AckType::Message, AckResult::Failed, 4,
              std::wstring(L"You are offline"));
    EXPECT_TRUE(out.contains("[live] message to Hike failed: You are offline"));
    reportAck(kModule, contact, AckType::Message, AckResult::Failed, 5, std::wstring(L"x"));
    EXPECT_FALSE(out.contains("failed: x"));  // another's private send: not ours to show
}

// The terminal and a second face are told the same outcome; a message stored
// after its send was matched is told as stored, once.
TEST_F(SentMessagesTest, EveryFaceIsToldTheOutcomeAndTheStoredMessageOnce) {
    expect(5, "two faces");
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 5, std::string("m-80"));
    ASSERT_EQ(outcomes().size(), 1u);
    EXPECT_EQ(outcomes()[0].result, app::SendOutcome::Result::Sent);
    EXPECT_EQ(outcomes()[0].to, "Elliot");
    EXPECT_EQ(outcomes()[0].contact, contact);
    EXPECT_TRUE(out.contains("[live] message to Elliot: sent"));
    std::size_t stored = 0;
    for (const app::CoreEvent& event : told) {
        if (const auto* message = std::get_if<app::MessageStored>(&event)) {
            ++stored;
            EXPECT_EQ(message->event.record.serverId, "m-80");
        }
    }
    EXPECT_EQ(stored, 1u);
    // The poll brings it back later: stored already, nothing more to tell.
    passToReceiveChain(0, echoOf("two faces", "m-80"));
    EXPECT_EQ(runtime::listContactEvents(contact).size(), 1u);
    EXPECT_EQ(outcomes().size(), 1u);
}

// Failed after the service gave it back: the history has it, and the line says so.
TEST_F(SentMessagesTest, AFailureAfterTheEchoSaysTheServiceHasIt) {
    expect(6, "late failure");
    ASSERT_NE(passToReceiveChain(0, echoOf("late failure", "m-81")), 0u);
    reportAck(kModule, contact, AckType::Message, AckResult::Failed, 6,
              std::wstring(L"The message was not sent: no connection"));
    EXPECT_TRUE(
        out.contains("[live] message to Elliot: failed: The message was not sent: no "
                     "connection (but the service has it: it is in the history)"));
    EXPECT_FALSE(sent.sendsPending());
}

}  // namespace
