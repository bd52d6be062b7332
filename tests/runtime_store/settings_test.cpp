/*
 * Checks the typed settings store: reads that take a typed default, writes, deletes and presence
 * tests, each addressed by contact, module and key name. Most tests use a fixture that holds an
 * InMemoryProfile, so every test has a profile of its own. One test runs with no profile open, and
 * one writes to a folder on disk and reopens it. A reader of the wrong kind returns the caller's
 * default instead of converting. The two 32-bit integer readers share values, and the two text
 * readers convert between UTF-8 and wide text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/contacts.h"
#include "host/settings.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

// Module name used by every test; "Chat" in the contact test is a second, separate module.
constexpr std::string_view kModule = "Acc1";

// Each test builds its own fixture, so its in-memory profile lasts only for that test.
class SettingsTest : public ::testing::Test {
  protected:
    runtime::testing::InMemoryProfile profile;
};

// Nothing has been written, so each reader returns the default it was given; 40071 still fits a
// uint16_t, whose maximum is 65535.
TEST_F(SettingsTest, AbsentValuesReadAsTheDefault) {
    EXPECT_EQ(readSetting(0, kModule, "ChatRoom", uint8_t{0}), 0);
    EXPECT_EQ(readSetting(0, kModule, "Status", uint16_t{40071}), 40071);
    EXPECT_EQ(readSetting(0, kModule, "PollInterval", int32_t{15}), 15);
    EXPECT_EQ(readSetting(0, kModule, "Mask", uint32_t{7}), 7u);
    EXPECT_EQ(readSetting(0, kModule, "LastMsgTime", "0"), "0");
    EXPECT_EQ(readSetting(0, kModule, "Login", L""), L"");
    EXPECT_FALSE(hasSetting(0, kModule, "Login"));
}

// Each row: write one kind, then read it with every reader. Integer readers
// accept only their own kind; text readers accept both text kinds.
TEST_F(SettingsTest, EachReaderAcceptsOnlyItsKind) {
    // A writer for one kind, paired with what each of the six readers must return for that value.
    struct Case {
        const char* name;
        void (*write)(std::string_view key);
        uint8_t asByte;
        uint16_t asWord;
        int32_t asInt;
        uint32_t asUint;
        std::string asText;
        std::wstring asWide;
    };
    // Defaults: byte 9, word 99, int -9, uint 999, text "def", wide L"def".
    const Case cases[] = {
        {"byte", [](std::string_view k) { writeSetting(0, kModule, k, uint8_t{200}); }, 200, 99, -9,
         999, "def", L"def"},
        {"word", [](std::string_view k) { writeSetting(0, kModule, k, uint16_t{40072}); }, 9, 40072,
         -9, 999, "def", L"def"},
        {"int32", [](std::string_view k) { writeSetting(0, kModule, k, int32_t{-5}); }, 9, 99, -5,
         0xFFFFFFFBu, "def", L"def"},
        {"uint32", [](std::string_view k) { writeSetting(0, kModule, k, uint32_t{0xFFFFFFFF}); }, 9,
         99, -1, 0xFFFFFFFFu, "def", L"def"},
        {"narrow", [](std::string_view k) { writeSetting(0, kModule, k, "gr\xC3\xBC\xC3\x9F"); }, 9,
         99, -9, 999, "gr\xC3\xBC\xC3\x9F", L"gr\u00FC\u00DF"},
        {"wide",
         [](std::string_view k) { writeSetting(0, kModule, k, L"\u041F\u0451 \U0001F600"); }, 9, 99,
         -9, 999, "\xD0\x9F\xD1\x91 \xF0\x9F\x98\x80", L"\u041F\u0451 \U0001F600"},
        {"empty text", [](std::string_view k) { writeSetting(0, kModule, k, ""); }, 9, 99, -9, 999,
         "", L""},
    };
    // Each case writes under its own key, such as "K-empty text", so no case overwrites another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = std::string("K-") + c.name;
        c.write(key);
        EXPECT_EQ(readSetting(0, kModule, key, uint8_t{9}), c.asByte);
        EXPECT_EQ(readSetting(0, kModule, key, uint16_t{99}), c.asWord);
        // The two 32-bit readers read each other's values bit for bit: int32 -5 reads as
        // 0xFFFFFFFB through the uint32 reader, and uint32 0xFFFFFFFF reads as -1 through the
        // int32 reader.
        EXPECT_EQ(readSetting(0, kModule, key, int32_t{-9}), c.asInt);
        EXPECT_EQ(readSetting(0, kModule, key, uint32_t{999}), c.asUint);
        // Narrow and wide text convert both ways. U+1F600 comes back as the four UTF-8 bytes F0 9F
        // 98 80. Stored empty text returns "" rather than "def", and it counts as present.
        EXPECT_EQ(readSetting(0, kModule, key, "def"), c.asText);
        EXPECT_EQ(readSetting(0, kModule, key, L"def"), c.asWide);
        EXPECT_TRUE(hasSetting(0, kModule, key));
    }
}

// The byte write replaces the text and its kind, so the text reader now falls back to "def".
TEST_F(SettingsTest, AWriteReplacesTheValueAndItsKind) {
    writeSetting(0, kModule, "K", "text");
    writeSetting(0, kModule, "K", uint8_t{1});
    EXPECT_EQ(readSetting(0, kModule, "K", "def"), "def");
    EXPECT_EQ(readSetting(0, kModule, "K", uint8_t{0}), 1);
}

// The same key is kept apart by contact (0 or the added contact) and by module. Key names are
// case-sensitive: "nick" finds nothing and returns "-".
TEST_F(SettingsTest, ModulesContactsAndKeysAreSeparateNames) {
    MCONTACT contact = addContact(kModule, false);
    writeSetting(0, kModule, "Nick", L"account");
    writeSetting(contact, kModule, "Nick", L"contact");
    writeSetting(contact, "Chat", "Nick", L"room");
    EXPECT_EQ(readSetting(0, kModule, "Nick", L""), L"account");
    EXPECT_EQ(readSetting(contact, kModule, "Nick", L""), L"contact");
    EXPECT_EQ(readSetting(contact, "Chat", "Nick", L""), L"room");
    EXPECT_EQ(readSetting(contact, kModule, "nick", L"-"), L"-");
}

// The first delete removes a value and returns true; the second finds nothing and returns false.
TEST_F(SettingsTest, DeleteSaysWhetherSomethingWasDeleted) {
    writeSetting(0, kModule, "AuthToken", "token");
    EXPECT_TRUE(deleteSetting(0, kModule, "AuthToken"));
    EXPECT_FALSE(hasSetting(0, kModule, "AuthToken"));
    EXPECT_EQ(readSetting(0, kModule, "AuthToken", ""), "");
    EXPECT_FALSE(deleteSetting(0, kModule, "AuthToken"));
}

// 4242 names no contact in this new profile, so the write leaves nothing behind.
TEST_F(SettingsTest, WritesToAContactThatDoesNotExistAreRefused) {
    writeSetting(4242, kModule, "Nick", L"ghost");
    EXPECT_FALSE(hasSetting(4242, kModule, "Nick"));
}

// A plain TEST has no fixture, so no profile is open. The write is dropped, the read gives 15 and
// the delete returns false.
TEST(SettingsWithoutProfile, ReadsGiveDefaultsAndWritesAreDropped) {
    ASSERT_FALSE(runtime::isProfileOpen());
    writeSetting(0, kModule, "PollInterval", int32_t{30});
    EXPECT_EQ(readSetting(0, kModule, "PollInterval", int32_t{15}), 15);
    EXPECT_FALSE(deleteSetting(0, kModule, "PollInterval"));
}

// The cache and the database must agree: what was read before closing is
// what a fresh load from disk gives.
TEST(SettingsOnDisk, ValuesSurviveReopening) {
    // A real folder on disk; the contact handle is kept outside the block so that the reopened
    // profile reads the same contact.
    runtime::testing::TempProfileFolder folder;
    MCONTACT contact = 0;
    {
        runtime::openProfile(folder.path());
        contact = addContact(kModule, false);
        writeSetting(0, kModule, "PollInterval", int32_t{30});
        writeSetting(0, kModule, "Login", L"j\u00F6rg");
        writeSetting(contact, kModule, "Status", uint16_t{40072});
        writeSetting(contact, kModule, "UID", "u1");
        // The later write must be the one on disk: "u2" replaces "u1".
        writeSetting(contact, kModule, "UID", "u2");
        writeSetting(contact, kModule, "ChatRoom", uint8_t{1});
        // The delete must reach the database too, or ChatRoom would come back after reopening.
        deleteSetting(contact, kModule, "ChatRoom");
        writeSetting(0, kModule, "Password", "secret");
        runtime::closeProfile();
    }
    runtime::openProfile(folder.path());
    EXPECT_EQ(readSetting(0, kModule, "PollInterval", int32_t{15}), 30);
    EXPECT_EQ(readSetting(0, kModule, "Login", L""), L"j\u00F6rg");
    EXPECT_EQ(readSetting(contact, kModule, "Status", uint16_t{0}), 40072);
    EXPECT_EQ(readSetting(contact, kModule, "UID", ""), "u2");
    EXPECT_FALSE(hasSetting(contact, kModule, "ChatRoom"));
    EXPECT_EQ(readSetting(0, kModule, "Password", ""), "secret");
    runtime::closeProfile();
}

}  // namespace
