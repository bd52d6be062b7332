// Naming a contact at the prompt: by #number, user id, full or first name.
#include <gtest/gtest.h>

#include "app/core/contact_directory.h"
#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/testing/test_host.h"

namespace {

// Every contact is added under this module and every lookup is given only this module, so the
// three fixture contacts are the only names in play.
constexpr const char* kModule = "look";

class ContactLookup : public ::testing::Test {
  protected:
    // Stores the first and last name as wide text and the user id as narrow text, all under the
    // module.
    MCONTACT add(const wchar_t* first, const wchar_t* last, const char* uid) {
        MCONTACT c = addContact(kModule, false);
        writeSetting(c, kModule, "FirstName", std::wstring_view(first));
        writeSetting(c, kModule, "LastName", std::wstring_view(last));
        writeSetting(c, kModule, "UID", std::string_view(uid));
        return c;
    }
    app::ContactLookup find(std::string_view reference) {
        return app::findContact({kModule}, reference);
    }

    // Declared before the contact members, which are initialised in order of declaration, so the
    // host is in place before add() writes any setting.
    runtime::testing::TestHost host;
    MCONTACT anaLima = add(L"Ana", L"Lima", "1001");
    // Two contacts share the first name Ana, which leaves "Ana" alone ambiguous.
    MCONTACT anaSilva = add(L"Ana", L"Silva", "1002");
    MCONTACT bruno = add(L"Bruno", L"Keller", "Bk7");
};

TEST_F(ContactLookup, FindsByEveryKindOfName) {
    struct Case {
        std::string reference;
        MCONTACT expected;
    };
    // Covers # with the contact's number, a user id, a full name in any letter case, and a first
    // name only one contact has.
    const Case cases[] = {
        {"#" + std::to_string(bruno), bruno},
        {"1002", anaSilva},
        {"Bk7", bruno},
        {"ana lima", anaLima},
        {"BRUNO KELLER", bruno},
        {"bruno", bruno},
    };
    for (const Case& c : cases) {
        app::ContactLookup found = find(c.reference);
        EXPECT_EQ(found.contact, c.expected) << c.reference << ": " << found.error;
    }
}

TEST_F(ContactLookup, AmbiguousAndUnknownNamesSayWhy) {
    app::ContactLookup both = find("Ana");
    // Zero means no contact; the error names each candidate with its #number.
    EXPECT_EQ(both.contact, 0u);
    EXPECT_NE(both.error.find("Ana Lima (#" + std::to_string(anaLima) + ")"), std::string::npos);
    EXPECT_NE(both.error.find("Ana Silva"), std::string::npos);

    // "bk7" fails where "Bk7" succeeds, so user ids match with their case while names do not; "#x"
    // carries no number.
    for (const char* reference : {"nobody", "#999", "#x", "bk7", ""}) {
        app::ContactLookup found = find(reference);
        EXPECT_EQ(found.contact, 0u) << reference;
        EXPECT_NE(found.error, "") << reference;
    }
}

TEST_F(ContactLookup, NamesFallBackToNickThenUserId) {
    MCONTACT nick = addContact(kModule, false);
    writeSetting(nick, kModule, "Nick", std::wstring_view(L"Zed"));
    writeSetting(nick, kModule, "FirstName", std::wstring_view(L"Zachary"));
    MCONTACT bare = addContact(kModule, false);
    writeSetting(bare, kModule, "UID", std::string_view("4242"));
    // A nick wins over a first name, and with neither, the user id is shown.
    EXPECT_EQ(app::viewContact(nick).name, "Zed");
    EXPECT_EQ(app::viewContact(bare).name, "4242");
}

}  // namespace
