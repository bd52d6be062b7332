// What subscribers hear of contact changes: each change once, nothing for a
// write that changes nothing, and nothing held while they listen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using runtime::ContactChange;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Module every fixture contact and watched setting is written under; the cases write under "B"
// only to show that another module's keys are not heard.
constexpr const char* kModule = "A";

class ContactChangesTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so profile, ana and bo exist before this body runs.
    // The subscription is taken last, so neither adding the two contacts nor these seeding writes
    // is in heard, and each test starts with heard empty.
    ContactChangesTest() {
        writeSetting(ana, kModule, "Nick", std::wstring_view(L"Ana"));
        writeSetting(ana, kModule, "LastName", std::wstring_view(L"Ruiz"));
        writeSetting(ana, kModule, "Status", uint16_t{kStatusOffline});
        writeSetting(bo, kModule, "Status", uint16_t{kStatusOnline});
        subscription = runtime::subscribeContactChanges(
            [this](const runtime::ContactNotice& notice) { heard.push_back(notice); });
    }

    // Keeps only the notices for one contact, in the order they arrived, so a test on ana is not
    // upset by notices about bo.
    std::vector<ContactChange> changesOf(MCONTACT contact) const {
        std::vector<ContactChange> out;
        for (const runtime::ContactNotice& notice : heard) {
            if (notice.contact == contact)
                out.push_back(notice.change);
        }
        return out;
    }

    // Declared first because ana and bo are added to it in their own initializers.
    runtime::testing::InMemoryProfile profile;
    MCONTACT ana = addContact(kModule, false);
    MCONTACT bo = addContact(kModule, false);
    std::vector<runtime::ContactNotice> heard;
    // Declared last, so it is destroyed first and the callback, which captures this and pushes to
    // heard, is ended before heard goes away.
    runtime::Subscription subscription;
};

// One row of the table test: the label shown by SCOPED_TRACE, the change applied to a freshly
// seeded contact, and the changes expected for it.
struct ChangeCase {
    const char* name;
    std::function<void(MCONTACT ana)> change;
    std::vector<ContactChange> expected;  // what is heard of ana
};

TEST(ContactChanges, EachChangeOfAContactIsHeardOnceAndNoWriteThatChangesNothing) {
    // Rows that expect nothing pin down writes that leave a value as it was: "same nick" writes
    // "Ana" over "Ana", and "absent name deleted" removes a FirstName that was never written. The
    // two "all" rows ignore their argument, since setAllContactsStatus acts on the whole module.
    const ChangeCase cases[] = {
        {"new nick",
         [](MCONTACT c) { writeSetting(c, kModule, "Nick", L"Anita"); },
         {ContactChange::Renamed}},
        {"same nick", [](MCONTACT c) { writeSetting(c, kModule, "Nick", L"Ana"); }, {}},
        {"first name",
         [](MCONTACT c) { writeSetting(c, kModule, "FirstName", L"A"); },
         {ContactChange::Renamed}},
        {"last name deleted",
         [](MCONTACT c) { deleteSetting(c, kModule, "LastName"); },
         {ContactChange::Renamed}},
        {"absent name deleted", [](MCONTACT c) { deleteSetting(c, kModule, "FirstName"); }, {}},
        {"room title",
         [](MCONTACT c) { writeSetting(c, kModule, "ChatRoomTitle", L"Hike"); },
         {ContactChange::Renamed}},
        {"online",
         [](MCONTACT c) { writeSetting(c, kModule, "Status", uint16_t{kStatusOnline}); },
         {ContactChange::StatusChanged}},
        {"still offline",
         [](MCONTACT c) { writeSetting(c, kModule, "Status", uint16_t{kStatusOffline}); },
         {}},
        {"all online",
         [](MCONTACT) { setAllContactsStatus(kModule, kStatusOnline, 0); },
         {ContactChange::StatusChanged}},
        {"all still offline",
         [](MCONTACT) { setAllContactsStatus(kModule, kStatusOffline, 0); },
         {}},
        {"another module's nick", [](MCONTACT c) { writeSetting(c, "B", "Nick", L"Other"); }, {}},
        {"a key nobody watches", [](MCONTACT c) { writeSetting(c, kModule, "UID", "u-1"); }, {}},
        {"deleted", [](MCONTACT c) { runtime::deleteContact(c); }, {ContactChange::Removed}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile per row, so no row sees another's writes; it is declared before the
        // subscription, which therefore ends first at the end of each pass.
        runtime::testing::InMemoryProfile profile;
        const MCONTACT contact = addContact(kModule, false);
        writeSetting(contact, kModule, "Nick", std::wstring_view(L"Ana"));
        writeSetting(contact, kModule, "LastName", std::wstring_view(L"Ruiz"));
        writeSetting(contact, kModule, "Status", uint16_t{kStatusOffline});
        // Subscribed only after the seeding writes, so heard holds just what the row's change
        // causes, filtered to this contact.
        std::vector<ContactChange> heard;
        auto subscription =
            runtime::subscribeContactChanges([&](const runtime::ContactNotice& notice) {
                if (notice.contact == contact)
                    heard.push_back(notice.change);
            });
        c.change(contact);
        EXPECT_EQ(heard, c.expected);
    }
}

TEST_F(ContactChangesTest, AddingTellsTheContactAndItsModule) {
    // A temporary contact (true) is announced as Added all the same.
    const MCONTACT added = addContact(kModule, true);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].contact, added);
    EXPECT_EQ(heard[0].module, kModule);
    EXPECT_EQ(heard[0].change, ContactChange::Added);
    // An unknown handle gives false and no notice, so heard stays at one.
    EXPECT_FALSE(runtime::deleteContact(9999));
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(ContactChangesTest, SetAllStatusTellsOnlyTheContactsWhoseStatusChanged) {
    setAllContactsStatus(kModule, kStatusOnline, 0);  // bo was online already
    EXPECT_THAT(changesOf(ana), ElementsAre(ContactChange::StatusChanged));
    // bo's status equals the value written, so it hears nothing.
    EXPECT_THAT(changesOf(bo), IsEmpty());
}

// A subscriber reads and writes the store from its callback: it would
// deadlock if the store still held a lock.
TEST_F(ContactChangesTest, SubscribersMayUseTheStoreWhileTheyHear) {
    int calls = 0;
    auto reader = runtime::subscribeContactChanges([&](const runtime::ContactNotice& notice) {
        ++calls;
        if (notice.change == ContactChange::Renamed) {
            // The new nick is already readable when the notice arrives.
            EXPECT_EQ(readSetting(notice.contact, kModule, "Nick", L""), L"Anita");
            writeSetting(notice.contact, kModule, "Seen", uint8_t{1});
        }
    });
    writeSetting(ana, kModule, "Nick", L"Anita");
    // Stays at one: the write of "Seen" inside the callback brings this subscriber no notice of
    // its own.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readSetting(ana, kModule, "Seen", uint8_t{0}), 1);
}

// One subscriber ends itself and another in the middle of a delivery: neither
// is called again, not even for the rest of that delivery.
TEST_F(ContactChangesTest, ASubscriptionEndedDuringDeliveryHearsNothingMore) {
    // The fixture's subscriber is ended so only first and second listen.
    subscription.reset();
    int firstCalls = 0, secondCalls = 0;
    runtime::Subscription first, second;
    // first is subscribed before second; secondCalls staying zero requires first to be called
    // before second within the same delivery.
    first = runtime::subscribeContactChanges([&](const runtime::ContactNotice&) {
        ++firstCalls;
        first.reset();
        second.reset();
    });
    second =
        runtime::subscribeContactChanges([&](const runtime::ContactNotice&) { ++secondCalls; });
    writeSetting(ana, kModule, "Nick", L"Anita");
    // A second rename, which would reach first again if ending itself had not taken effect.
    writeSetting(ana, kModule, "Nick", L"Ana");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

}  // namespace
