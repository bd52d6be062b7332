// No password, token, session key or session secret in any log line or in
// any file of the profile after a password login and a token login.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "runtime/testing/in_memory_profile.h"
#include "tests/e2e_session/session_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SecretsTest : public SessionFixture {
  protected:
    runtime::testing::TempProfileFolder folder;
};

TEST_F(SecretsTest, NeitherLogNorProfileHoldsASecret) {
    const std::string password = "pw-Secret-7781";
    startHost(folder.path());
    const std::string uid = sim().state().addUser({"", {"ann"}, password, "Ann", "", ""});
    writeSetting(0, kModule, "Login", L"ann");
    writeSetting(0, kModule, "Password", std::string_view(password));

    std::vector<std::string> secrets{password};
    auto noteSession = [&] {
        // The key the plug-in used, and the secret the service gave with it.
        const auto used = sim().requests().withPath("api/friends/get");
        ASSERT_FALSE(used.empty());
        const std::string key = used.back().param("session_key");
        ASSERT_FALSE(key.empty());
        secrets.push_back(key);
        secrets.push_back(sim().state().session(key).secret);
    };
    ASSERT_TRUE(goOnline());  // by password
    secrets.push_back(storedToken());
    noteSession();
    goOffline();
    ASSERT_TRUE(goOnline());  // by token
    noteSession();
    goOffline();
    ASSERT_EQ(sim().requests().count("api/auth/loginByToken"), 1u);

    const std::vector<std::string> log = logTexts();
    stopHost();  // closes the log file and the profile
    ASSERT_FALSE(log.empty());

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string bytes = ReadFile(entry.path());
        for (const std::string& secret : secrets) {
            ASSERT_GE(secret.size(), 8u);
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds a secret";
        }
    }
    EXPECT_GE(files, 2u);  // at least the settings and the log file
    for (const std::string& line : log) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
