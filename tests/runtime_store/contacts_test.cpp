/*
 * Tests the contact list of a profile: walking a module's contacts in creation order, temporary
 * contacts and putting them on the list, the module-wide status reset, the index behind
 * findContactsBySetting, deletion taking settings and events with it, and all of this surviving a
 * reopen. Every test but the last runs on an in-memory profile held by the fixture; the last opens
 * and closes a real profile folder twice.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/contacts.h"
#include "host/history.h"
#include "host/settings.h"
#include "runtime/store/contacts_admin.h"
#include "runtime/store/history_admin.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// nextContact(module, 0) starts the walk, each later call takes the previous handle, and 0 ends
// it, so an empty module yields an empty vector.
std::vector<MCONTACT> walk(std::string_view module) {
    std::vector<MCONTACT> out;
    for (MCONTACT c = nextContact(module, 0); c != 0; c = nextContact(module, c)) {
        out.push_back(c);
    }
    return out;
}

class ContactsTest : public ::testing::Test {
  protected:
    runtime::testing::InMemoryProfile profile;
};

TEST_F(ContactsTest, WalkGivesAModulesContactsInCreationOrder) {
    EXPECT_EQ(nextContact("A", 0), 0u);
    MCONTACT a1 = addContact("A", false);
    MCONTACT b1 = addContact("B", false);
    MCONTACT a2 = addContact("A", true);
    MCONTACT a3 = addContact("A", false);
    // Handles start at 1: 0 ends a walk and stands for the account in writeSetting(0, …).
    EXPECT_GE(a1, 1u);
    EXPECT_THAT(walk("A"), ElementsAre(a1, a2, a3));
    EXPECT_THAT(walk("B"), ElementsAre(b1));
    EXPECT_EQ(contactModule(a2), "A");
    EXPECT_EQ(contactModule(b1), "B");
    // Handle 0 and a handle never given out both report an empty module.
    EXPECT_EQ(contactModule(0), "");
    EXPECT_EQ(contactModule(999), "");
    EXPECT_THAT(runtime::listContacts("A"), ElementsAre(a1, a2, a3));
}

// The second argument of addContact makes the contact temporary, that is, not on the list; it
// still appears in walks, as a2 shows above.
TEST_F(ContactsTest, TemporaryContactsCanBePutOnTheList) {
    MCONTACT temp = addContact("A", true);
    MCONTACT listed = addContact("A", false);
    EXPECT_FALSE(isOnList(temp));
    EXPECT_TRUE(isOnList(listed));
    putOnList(temp);
    EXPECT_TRUE(isOnList(temp));
    EXPECT_FALSE(isOnList(0));
    EXPECT_FALSE(isOnList(12345));
}

TEST_F(ContactsTest, SetAllContactsStatusTouchesOnlyThatModule) {
    MCONTACT a1 = addContact("A", false);
    MCONTACT a2 = addContact("A", true);
    MCONTACT b1 = addContact("B", false);
    writeSetting(a1, "A", "Status", uint16_t{kStatusOnline});
    writeSetting(b1, "B", "Status", uint16_t{kStatusOnline});
    // Returns 0 here and writes the status to both A contacts, including temporary a2 that had
    // none, while b1 keeps online and the account (handle 0) gets no Status.
    EXPECT_EQ(setAllContactsStatus("A", kStatusOffline, 0), 0);
    EXPECT_EQ(readSetting(a1, "A", "Status", uint16_t{0}), kStatusOffline);
    EXPECT_EQ(readSetting(a2, "A", "Status", uint16_t{0}), kStatusOffline);
    EXPECT_EQ(readSetting(b1, "B", "Status", uint16_t{0}), kStatusOnline);
    EXPECT_FALSE(hasSetting(0, "A", "Status"));
}

TEST_F(ContactsTest, FindBySettingFollowsEveryChangeOfTheSetting) {
    MCONTACT c1 = addContact("A", false);
    MCONTACT c2 = addContact("A", false);
    MCONTACT c3 = addContact("A", false);
    writeSetting(c3, "A", "UID", "42");
    writeSetting(c1, "A", "UID", "42");
    writeSetting(c2, "A", "UID", L"7");
    // c3 was indexed before c1, yet results come back as c1, c3, in handle order; the wide L"7"
    // matches the narrow query "7".
    EXPECT_THAT(findContactsBySetting("A", "UID", "42"), ElementsAre(c1, c3));
    EXPECT_THAT(findContactsBySetting("A", "UID", "7"), ElementsAre(c2));  // wide text too
    EXPECT_THAT(findContactsBySetting("B", "UID", "42"), IsEmpty());
    EXPECT_THAT(findContactsBySetting("A", "Nick", "42"), IsEmpty());

    writeSetting(c1, "A", "UID", "43");  // changed
    EXPECT_THAT(findContactsBySetting("A", "UID", "42"), ElementsAre(c3));
    EXPECT_THAT(findContactsBySetting("A", "UID", "43"), ElementsAre(c1));
    deleteSetting(c3, "A", "UID");  // deleted
    EXPECT_THAT(findContactsBySetting("A", "UID", "42"), IsEmpty());
    // Rewriting the value as a number drops it from the text index, so "7" no longer finds c2.
    writeSetting(c2, "A", "UID", uint32_t{7});  // no longer text
    EXPECT_THAT(findContactsBySetting("A", "UID", "7"), IsEmpty());
    EXPECT_TRUE(runtime::deleteContact(c1));  // contact gone
    EXPECT_THAT(findContactsBySetting("A", "UID", "43"), IsEmpty());
}

// Neither a "Password" setting nor a setting of the account (handle 0) is ever returned, even when
// the value matches.
TEST_F(ContactsTest, FindBySettingNeverServesSecretsOrTheAccount) {
    MCONTACT c = addContact("A", false);
    writeSetting(c, "A", "Password", "pw");
    writeSetting(0, "A", "UID", "me");
    EXPECT_THAT(findContactsBySetting("A", "Password", "pw"), IsEmpty());
    EXPECT_THAT(findContactsBySetting("A", "UID", "me"), IsEmpty());
}

TEST_F(ContactsTest, DeletingAContactTakesItsSettingsAndEventsAlong) {
    MCONTACT keep = addContact("A", false);
    MCONTACT gone = addContact("A", false);
    writeSetting(gone, "A", "Nick", L"x");
    writeSetting(gone, "Chat", "PopupMask", uint32_t{1});
    writeSetting(keep, "A", "Nick", L"y");
    MEVENT event = runtime::addSentMessageEvent(gone, 100, "hello");
    ASSERT_NE(event, 0u);

    // Deletion also removes settings under other modules ("Chat") and the contact's events; a
    // second deletion of the same handle gives false.
    EXPECT_TRUE(runtime::deleteContact(gone));
    EXPECT_FALSE(runtime::deleteContact(gone));
    EXPECT_THAT(walk("A"), ElementsAre(keep));
    EXPECT_FALSE(hasSetting(gone, "A", "Nick"));
    EXPECT_FALSE(hasSetting(gone, "Chat", "PopupMask"));
    EXPECT_FALSE(readEvent(event).has_value());
    EXPECT_EQ(readSetting(keep, "A", "Nick", L""), L"y");
    // A handle is never given out again.
    EXPECT_GT(addContact("A", false), gone);
}

// Uses a real profile folder: the temporary flag, the UID index, the deleted contact's absence and
// the handle counter must all come back after closeProfile and openProfile.
TEST(ContactsOnDisk, ContactsAndTheIndexSurviveReopening) {
    runtime::testing::TempProfileFolder folder;
    runtime::openProfile(folder.path());
    MCONTACT c1 = addContact("A", true);
    MCONTACT c2 = addContact("A", false);
    MCONTACT deleted = addContact("A", false);
    writeSetting(c2, "A", "UID", "u2");
    runtime::deleteContact(deleted);
    runtime::closeProfile();

    runtime::openProfile(folder.path());
    EXPECT_THAT(walk("A"), ElementsAre(c1, c2));
    EXPECT_FALSE(isOnList(c1));
    EXPECT_TRUE(isOnList(c2));
    EXPECT_THAT(findContactsBySetting("A", "UID", "u2"), ElementsAre(c2));
    // The counter is restored too: a new handle is above the deleted one, so no handle is reused
    // across a reopen.
    EXPECT_GT(addContact("A", false), deleted);
    runtime::closeProfile();
}

}  // namespace
