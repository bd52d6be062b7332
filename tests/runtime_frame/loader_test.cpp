// Loading and unloading a plug-in library, through the real dlopen path.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/contacts.h"
#include "host/proto.h"
#include "host/settings.h"
#include "runtime/frame/account_registry.h"
#include "runtime/frame/plugin_library.h"
#include "runtime/frame/plugin_registry.h"
#include "runtime/store/profile.h"
#include "runtime/testing/test_host.h"

namespace {

// Notes arrive from the plug-in, possibly on its worker thread, so they are guarded by this mutex;
// notesChanged is signalled after each append.
std::mutex notesMutex;
std::condition_variable notesChanged;
std::vector<std::string> notes;

// Blocks until the note appears, giving up after kDeadlockGuard; false means it never came.
bool waitForNote(const std::string& what) {
    std::unique_lock<std::mutex> lock(notesMutex);
    return notesChanged.wait_for(lock, runtime::testing::kDeadlockGuard, [&] {
        return std::find(notes.begin(), notes.end(), what) != notes.end();
    });
}

// Returns all notes so far and leaves the list empty, so each check sees only what happened since
// the last take.
std::vector<std::string> takeNotes() {
    std::lock_guard<std::mutex> lock(notesMutex);
    return std::exchange(notes, {});
}

std::size_t countOf(const std::vector<std::string>& list, const std::string& what) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), what));
}

}  // namespace

// The fake plug-in reports through this function of the test program.
extern "C" __attribute__((visibility("default"))) void fakePluginNote(const char* what,
                                                                      const char* module) {
    std::lock_guard<std::mutex> lock(notesMutex);
    // Joins what and module with a space, or keeps what alone when module is empty.
    // ("constructed", "fake1") gives "constructed fake1"; ("load", "") gives "load".
    notes.push_back(std::string(what) + (module[0] != '\0' ? " " : "") + module);
    notesChanged.notify_all();
}

namespace {

// Clears leftover notes and adds three account configurations, two for protocol Fake and one for
// Other, in that profile order.
class Loader : public ::testing::Test {
  protected:
    Loader() {
        takeNotes();
        runtime::addAccountConfig({"fake1", "Fake", L"One"});
        runtime::addAccountConfig({"other1", "Other", L"Not ours"});
        runtime::addAccountConfig({"fake2", "Fake", L"Two"});
    }

    runtime::testing::TestHost host;
};

// Constructing the library calls OnLoad ("load"), then constructs one account per Fake
// configuration in profile order; other1 belongs to another protocol and gets none.
TEST_F(Loader, LoadsCallsOnLoadAndMakesTheProfilesAccounts) {
    runtime::PluginLibrary library(FAKE_PLUGIN_PATH);
    EXPECT_EQ(library.plugin().protocolName(), "Fake");
    EXPECT_NE(library.plugin().instance(), nullptr);
    EXPECT_NE(library.symbol("VeltranaInterfaces"), nullptr);
    EXPECT_EQ(takeNotes(),
              (std::vector<std::string>{"load", "constructed fake1", "constructed fake2"}));
    ASSERT_EQ(library.accounts().size(), 2u);
    EXPECT_EQ(library.accounts()[0]->moduleName, "fake1");
    EXPECT_EQ(library.accounts()[1]->displayName, L"Two");
    EXPECT_EQ(runtime::findAccount("other1"), nullptr);
}

TEST_F(Loader, UnloadStopsAccountsThenDeletesEachRemainingOneExactlyOnce) {
    auto library = std::make_unique<runtime::PluginLibrary>(FAKE_PLUGIN_PATH);
    library->createAccount("fake3", L"Three");
    EXPECT_TRUE(library->destroyAccount("fake2"));
    PROTO_INTERFACE* first = runtime::findAccount("fake1");
    ASSERT_NE(first, nullptr);
    // ChangeStatus runs as a host call and starts a worker thread. Its start is noted
    // asynchronously, so the test waits for it.
    host.hostCall([&] { return first->ChangeStatus(kStatusOnline); });
    ASSERT_TRUE(waitForNote("worker started fake1"));
    takeNotes();

    // Unloading must stop and join fake1's worker, call OnUnload, then delete fake1 and fake3 once
    // each. fake2 was already destroyed and must not be deleted again.
    library.reset();

    const auto unloadNotes = takeNotes();
    EXPECT_EQ(countOf(unloadNotes, "destroyed fake1"), 1u);
    EXPECT_EQ(countOf(unloadNotes, "destroyed fake3"), 1u);
    EXPECT_EQ(countOf(unloadNotes, "destroyed fake2"), 0u);
    // Exactly four notes: worker ended fake1, unload, destroyed fake1 and destroyed fake3.
    EXPECT_EQ(unloadNotes.size(), 4u) << ::testing::PrintToString(unloadNotes);
    // The worker was stopped and joined before OnUnload; accounts went after.
    auto position = [&](const std::string& what) {
        return std::find(unloadNotes.begin(), unloadNotes.end(), what) - unloadNotes.begin();
    };
    EXPECT_LT(position("worker ended fake1"), position("unload"));
    EXPECT_LT(position("unload"), position("destroyed fake1"));
    EXPECT_TRUE(runtime::liveAccounts().empty());
    EXPECT_EQ(runtime::findAnnouncedPlugin("Fake"), nullptr);
}

// A run that ended without taking its accounts offline (a crash) left their
// contacts stored online; every account starts offline, and so do they.
TEST_F(Loader, ContactsOfTheAccountsStartOffline) {
    // Adds a contact for module with Status online, as a run that never went offline would leave
    // it.
    auto storedOnline = [](const char* module) {
        const MCONTACT contact = addContact(module, false);
        writeSetting(contact, module, "Status", static_cast<uint16_t>(kStatusOnline));
        return contact;
    };
    const MCONTACT friend1 = storedOnline("fake1");
    const MCONTACT friend2 = storedOnline("fake2");
    const MCONTACT notOurs = storedOnline("other1");
    auto status = [](MCONTACT contact, const char* module) {
        return static_cast<int>(readSetting(contact, module, "Status", uint16_t{0}));
    };

    // Loading resets to offline the stored contacts of each account the library constructs.
    runtime::PluginLibrary library(FAKE_PLUGIN_PATH);
    EXPECT_EQ(status(friend1, "fake1"), kStatusOffline);
    EXPECT_EQ(status(friend2, "fake2"), kStatusOffline);
    // An account of a protocol that is not loaded is left as it is.
    EXPECT_EQ(status(notOurs, "other1"), kStatusOnline);
}

// Account creation and destruction also add or remove the profile's configuration. A destroyed
// module can be neither destroyed again nor, for another protocol's account, destroyed here.
TEST_F(Loader, CreateAndDestroyAccountKeepTheProfileInStep) {
    runtime::PluginLibrary library(FAKE_PLUGIN_PATH);
    library.createAccount("fake3", L"Three");
    // A module that already exists is refused with PluginError, leaving the profile unchanged.
    EXPECT_THROW(library.createAccount("fake3", L"Again"), runtime::PluginError);
    EXPECT_TRUE(library.destroyAccount("fake1"));
    EXPECT_FALSE(library.destroyAccount("fake1"));
    EXPECT_FALSE(library.destroyAccount("other1"));

    std::vector<std::string> modules;
    for (const auto& config : runtime::listAccounts())
        modules.push_back(config.module);
    // fake1 is gone and fake3 is appended at the end; other1 and fake2 keep their places.
    EXPECT_EQ(modules, (std::vector<std::string>{"other1", "fake2", "fake3"}));
}

// Each broken library must throw a PluginError whose text contains the expected message.
TEST_F(Loader, RefusesLibrariesThatAreNotSoundPlugins) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {FAKE_PLUGIN_NO_INTERFACES_PATH, "exports no VeltranaInterfaces"},
        {FAKE_PLUGIN_NO_PROTOCOL_PATH, "lacks the protocol interface"},
        {FAKE_PLUGIN_BAD_INFO_PATH, "no valid plug-in information record"},
        {FAKE_PLUGIN_NO_OBJECT_PATH, "announced 0 plug-in objects"},
        {"/nonexistent/libnothing.so", "cannot load the plug-in /nonexistent/libnothing.so"},
    };
    for (const Case& c : cases) {
        try {
            runtime::PluginLibrary library(c.path);
            ADD_FAILURE() << c.path << " was loaded";
        } catch (const runtime::PluginError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // After each refusal, no account may be live and the Fake plug-in may not stay announced.
        EXPECT_TRUE(runtime::liveAccounts().empty()) << c.path;
        EXPECT_EQ(runtime::findAnnouncedPlugin("Fake"), nullptr) << c.path;
    }
    // No refused library got as far as OnLoad, and the three configurations remain untouched.
    EXPECT_EQ(countOf(takeNotes(), "load"), 0u);
    EXPECT_EQ(runtime::listAccounts().size(), 3u);
}

}  // namespace
