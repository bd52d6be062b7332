// Failed sends into the outbox, and out of it again when the service turns
// out to have the message: through the acknowledgements and history events
// a running messenger sees, and through the plug-in's log for rooms.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "app/core/core_events.h"
#include "app/core/outbox.h"
#include "app/core/outbox_sender.h"
#include "app/core/send_outcomes.h"
#include "app/core/sent_messages.h"
#include "app/terminal/event_lines.h"
#include "host/acks.h"
#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "line_collector.h"
#include "manual_scheduler.h"
#include "runtime/log/log.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/test_host.h"

namespace {

constexpr const char* kModule = "live";
const std::wstring kNoAnswer = L"The message was not sent: no connection";

class SendOutcomesTest : public ::testing::Test {
  protected:
    SendOutcomesTest() {
        runtime::addAccountConfig({kModule, "Test", L"Live"});
        writeSetting(contact, kModule, "FirstName", std::wstring_view(L"Elliot"));
        outbox.open({});
        sent = std::make_unique<app::SentMessages>(faces);
        sent->keepOutcomesIn(&outcomes);
    }
    ~SendOutcomesTest() override { sent.reset(); }

    void sending(int sequence, const std::string& text) {
        auto lock = sent->lockSends();
        sent->expectSend(kModule, sequence, contact, text, 1700000000);
    }
    void fails(int sequence, const std::wstring& reason) {
        reportAck(kModule, contact, AckType::Message, AckResult::Failed, sequence, reason);
    }
    // The service gives the user's message back, as a poll round delivers it.
    void serviceHas(MCONTACT to, const std::string& text, const std::string& id) {
        ReceiveRequest own{to,
                           std::string(kRecvMessageService),
                           {1700000001, kEventFlagsOwn, text, id, ""},
                           std::nullopt};
        ASSERT_NE(passToReceiveChain(0, own), 0u);
    }

    runtime::testing::TestHost host;
    MCONTACT contact = addContact(kModule, false);
    LineCollector out;
    std::istringstream in;
    app::Console console{false, in, out.stream()};
    std::vector<std::string> problems;
    app::Outbox outbox{[this](const std::string& p) { problems.push_back(p); }};
    app::CoreEvents faces;
    app::EventLines lines{console, faces};
    app::SendOutcomes outcomes{faces, outbox};
    std::unique_ptr<app::SentMessages> sent;
};

TEST_F(SendOutcomesTest, AFailedMessageIsKeptWithItsReason) {
    sending(1, "are you there");
    fails(1, L"You are offline");
    EXPECT_TRUE(
        out.contains("message to Elliot: failed: You are offline (kept in the outbox "
                     "as #1; 'resend 1' sends it again)"));
    ASSERT_EQ(outbox.entries().size(), 1u);
    const app::OutboxEntry entry = outbox.entries()[0];
    EXPECT_EQ(entry.module, kModule);
    EXPECT_EQ(entry.contact, contact);
    EXPECT_EQ(entry.text, "are you there");
    EXPECT_EQ(entry.time, 1700000000u);
    EXPECT_EQ(entry.reason, "You are offline");
    EXPECT_FALSE(entry.unanswered);

    // Its text from the service (sent elsewhere) does not take it away.
    serviceHas(contact, "are you there", "m-1");
    EXPECT_EQ(outbox.entries().size(), 1u);
}

TEST_F(SendOutcomesTest, AMessageWhoseAnswerWasLostLeavesWhenTheServiceShowsIt) {
    sending(2, "did it arrive");
    fails(2, kNoAnswer);
    ASSERT_EQ(outbox.entries().size(), 1u);
    EXPECT_TRUE(outbox.entries()[0].unanswered);
    serviceHas(contact, "did it arrive", "m-2");
    EXPECT_TRUE(outbox.entries().empty());
    EXPECT_TRUE(out.contains("[live] outbox #1 reached the service after all; it left the outbox"));
    EXPECT_EQ(runtime::listContactEvents(contact).size(), 1u) << "in the history once";
}

TEST_F(SendOutcomesTest, AMessageTheServiceShowedBeforeItsFailureIsNotKept) {
    sending(3, "quick");
    serviceHas(contact, "quick", "m-3");  // a poll round was faster than the failure
    fails(3, kNoAnswer);
    EXPECT_TRUE(outbox.entries().empty());
    EXPECT_TRUE(
        out.contains("message to Elliot: failed: The message was not sent: no "
                     "connection (but the service has it: it is in the history)"));
}

TEST_F(SendOutcomesTest, ARoomTextThatFailsInTheLogIsKept) {
    const MCONTACT room = addContact(kModule, false);
    outcomes.roomTextHanded(kModule, "chat-1", room, "Hike", "first", 1700000000);
    outcomes.roomTextHanded(kModule, "chat-1", room, "Hike", "second", 1700000005);
    outcomes.roomTextHanded(kModule, "chat-10", room + 1, "Other", "elsewhere", 1700000005);

    runtime::log::write("other", "message to chat chat-1 was not sent: no connection");
    runtime::log::write(kModule, "message to chat chat-12 was not sent: no connection");
    EXPECT_TRUE(outbox.entries().empty()) << "another account's room, an unknown room";

    runtime::log::write(kModule, "message to chat chat-1 was not sent: no connection");
    ASSERT_EQ(outbox.entries().size(), 1u);
    app::OutboxEntry entry = outbox.entries()[0];
    EXPECT_EQ(entry.contact, room);
    EXPECT_EQ(entry.text, "first") << "the oldest text of the room";
    EXPECT_EQ(entry.reason, "The message was not sent: no connection");
    EXPECT_TRUE(entry.unanswered);
    EXPECT_TRUE(
        out.contains("[live] message to Hike failed: The message was not sent: no "
                     "connection (kept in the outbox as #1"));

    // The second text echoes: nothing more waits for room 1. The first shows
    // up after all and leaves the outbox.
    StoredEvent echo;
    echo.module = kModule;
    echo.contact = room;
    echo.record.text = "second";
    EXPECT_TRUE(outcomes.ownMessageArrived(echo));
    runtime::log::write(kModule, "message to chat chat-1 was not sent: HTTP 500");
    EXPECT_EQ(outbox.entries().size(), 1u);
    echo.record.text = "first";
    EXPECT_TRUE(outcomes.ownMessageArrived(echo));
    EXPECT_TRUE(outbox.entries().empty());

    // A service error: it did not arrive, and the reason says why.
    runtime::log::write(kModule, "message to chat chat-10 was not sent: PARAM : text too long");
    ASSERT_EQ(outbox.entries().size(), 1u);
    EXPECT_EQ(outbox.entries()[0].reason, "The message was not sent: PARAM : text too long");
    EXPECT_FALSE(outbox.entries()[0].unanswered);
}

TEST_F(SendOutcomesTest, ARoomTextRefusedAtOnceIsKept) {
    const MCONTACT room = addContact(kModule, false);
    writeSetting(room, kModule, "ChatRoom", uint8_t{1});
    writeSetting(room, kModule, "ChatRoomTitle", std::wstring_view(L"Hike"));
    outcomes.roomTextHanded(kModule, "chat-1", room, "Hike", "late", 1700000000);
    reportAck(kModule, room, AckType::Message, AckResult::Failed, 4,
              std::wstring(L"You are offline"));
    EXPECT_TRUE(out.contains("[live] message to Hike failed: You are offline (kept in the outbox"));
    ASSERT_EQ(outbox.entries().size(), 1u);
    EXPECT_EQ(outbox.entries()[0].text, "late");
}

TEST_F(SendOutcomesTest, AnEntrySentAgainKeepsItsNumberUntilItIsSent) {
    sending(5, "again and again");
    fails(5, L"You are offline");
    ASSERT_TRUE(outbox.beginSending(1));

    // Fails again: the same entry, with the new reason.
    sending(6, "again and again");
    fails(6, kNoAnswer);
    ASSERT_EQ(outbox.entries().size(), 1u);
    EXPECT_EQ(outbox.entries()[0].number, 1);
    EXPECT_TRUE(outbox.entries()[0].unanswered);
    EXPECT_FALSE(outbox.entries()[0].sending);
    EXPECT_TRUE(
        out.contains("(outbox #1 stays; it is sent again when [live] comes online, or by "
                     "'resend 1')"));

    // Sent: the acknowledgement takes it out, once.
    ASSERT_TRUE(outbox.beginSending(1));
    sending(7, "again and again");
    reportAck(kModule, contact, AckType::Message, AckResult::Success, 7, std::string("m-7"));
    EXPECT_TRUE(outbox.entries().empty());
    EXPECT_TRUE(out.contains("[live] outbox #1 was sent; it left the outbox"));
    EXPECT_EQ(runtime::listContactEvents(contact).size(), 1u);

    // A room's text sent again leaves with its echo.
    const MCONTACT room = addContact(kModule, false);
    outbox.add({0,
                kModule,
                room,
                "to the room",
                1700000000,
                "chat room Hike is offline",
                false,
                {},
                false});
    ASSERT_TRUE(outbox.beginSending(2));
    outcomes.roomTextHanded(kModule, "chat-1", room, "Hike", "to the room", 1700000010);
    StoredEvent echo;
    echo.module = kModule;
    echo.contact = room;
    echo.record.text = "to the room";
    EXPECT_TRUE(outcomes.ownMessageArrived(echo));
    EXPECT_TRUE(outbox.entries().empty());
}

TEST_F(SendOutcomesTest, OnlyANoAnswerMayHaveArrived) {
    EXPECT_TRUE(app::serviceMayHaveIt("The message was not sent: no connection"));
    EXPECT_TRUE(app::serviceMayHaveIt("no connection"));
    EXPECT_FALSE(app::serviceMayHaveIt("You are offline"));
    EXPECT_FALSE(app::serviceMayHaveIt("The message was not sent: unknown error"));
    EXPECT_FALSE(app::serviceMayHaveIt(""));
}

// A discard from one face while a send begins on another thread (the
// outbox sender, 'resend' in the page): each entry is handed over or
// discarded, never both, and every discard is told once.
TEST(OutboxDiscard, AnEntryIsEitherHandedOverOrDiscardedNeverBoth) {
    runtime::testing::TestHost host;
    app::Outbox outbox([](const std::string& problem) { ADD_FAILURE() << problem; });
    outbox.open({});
    app::CoreEvents faces;
    ManualScheduler clock;
    app::OutboxSender sender(outbox, faces, clock, [](const app::OutboxEntry&) {});
    std::atomic<int> told{0};
    auto subscription = faces.subscribe([&](const app::CoreEvent& event) {
        if (const auto* left = std::get_if<app::OutboxEntryLeft>(&event))
            told += left->why == app::OutboxEntryLeft::Why::Discarded ? 1 : 0;
    });
    constexpr int kEntries = 400;
    for (int i = 0; i < kEntries; ++i)
        outbox.add(
            {0, kModule, 7, "entry " + std::to_string(i), 1700000000, "offline", false, {}, false});
    std::vector<char> begun(kEntries + 1, 0);
    std::vector<char> discarded(kEntries + 1, 0);
    std::thread sending([&] {
        for (int n = 1; n <= kEntries; ++n)
            begun[n] = outbox.beginSending(n).has_value();
    });
    std::thread discarding([&] {
        for (int n = 1; n <= kEntries; ++n) {
            const app::Outbox::Discard result = sender.discard(n);
            discarded[n] = result.outcome == app::Outbox::Discard::Outcome::Discarded;
            EXPECT_NE(result.outcome, app::Outbox::Discard::Outcome::NotThere) << n;
        }
    });
    sending.join();
    discarding.join();
    int discards = 0;
    for (int n = 1; n <= kEntries; ++n) {
        EXPECT_NE(begun[n], discarded[n]) << "entry " << n;
        discards += discarded[n];
    }
    EXPECT_EQ(told.load(), discards);
    EXPECT_EQ(outbox.entries().size(), static_cast<std::size_t>(kEntries - discards));
    for (const app::OutboxEntry& entry : outbox.entries())
        EXPECT_TRUE(entry.sending) << entry.number;
}

}  // namespace
