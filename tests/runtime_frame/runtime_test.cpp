// Start-up and shutdown of the runtime for a host program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/frame/account_registry.h"
#include "runtime/frame/runtime.h"
#include "runtime/log/log.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

// The inner block bounds the Runtime's lifetime, so the checks after it see what its destructor
// left behind: the profile closed, no live accounts, and a log file in the profile folder that
// holds both the test's own line and the frame's line for the loaded plugin.
TEST(Runtime, OpensTheProfileLogsIntoItAndUnloadsPluginsAtTheEnd) {
    runtime::testing::TempProfileFolder folder;
    {
        runtime::Runtime host({folder.path(), false});
        EXPECT_TRUE(runtime::isProfileOpen());
        runtime::addAccountConfig({"fake1", "Fake", L"One"});
        host.loadPlugin(FAKE_PLUGIN_PATH);
        EXPECT_NE(runtime::findAccount("fake1"), nullptr);
        runtime::log::write("test", "hello");
    }
    EXPECT_FALSE(runtime::isProfileOpen());
    EXPECT_TRUE(runtime::liveAccounts().empty());
    std::ifstream in(folder.path() / runtime::log::kLogFileName);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("[test] hello"), std::string::npos);
    EXPECT_NE(content.str().find("[frame] loaded Fake"), std::string::npos);
}

// With empty options the profile is still open but has no folder, so there is nowhere to put a log
// file.
TEST(Runtime, AnInMemoryProfileHasNoLogFile) {
    runtime::Runtime host({});
    EXPECT_TRUE(runtime::isProfileOpen());
    EXPECT_TRUE(runtime::profileFolder().empty());
}

}  // namespace
