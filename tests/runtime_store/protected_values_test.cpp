#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/settings.h"
#include "runtime/store/profile.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything SQLite may have written for the profile: the database, its WAL
// and shared-memory files, and any journal.
std::string allDatabaseBytes(const fs::path& folder) {
    std::string bytes;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("profile.db")) {
            bytes += fileBytes(entry.path());
        }
    }
    return bytes;
}

TEST(ProtectedValues, AreNeverOnDiskInClearText) {
    runtime::testing::TempProfileFolder folder;
    const std::string password = "Pa55-w0rd-unmistakable-7731";
    const std::string token = "token-unmistakable-0000-4f2a9c";
    const std::string newToken = "token-unmistakable-1111-be77d0";
    const std::wstring widePassword = L"wide-pa55-unmistakable-\u00E9";
    const std::string widePasswordUtf8 = "wide-pa55-unmistakable-\xC3\xA9";

    runtime::openProfile(folder.path());
    writeSetting(0, "Acc1", "Password", password);
    writeSetting(0, "Acc1", "AuthToken", token);
    writeSetting(0, "Acc1", "AuthToken", newToken);
    writeSetting(0, "Acc2", "Password", widePassword);
    writeSetting(0, "Acc1", "Login", "visible-login");

    // While the profile is open the values may still sit in the WAL file.
    std::string bytes = allDatabaseBytes(folder.path());
    ASSERT_NE(bytes.find("visible-login"), std::string::npos) << "the probe must see plain values";
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find(newToken), std::string::npos);
    EXPECT_EQ(bytes.find(widePasswordUtf8), std::string::npos);
    runtime::closeProfile();

    bytes = allDatabaseBytes(folder.path());
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(bytes.find(newToken), std::string::npos);

    runtime::openProfile(folder.path());
    EXPECT_EQ(readSetting(0, "Acc1", "Password", ""), password);
    EXPECT_EQ(readSetting(0, "Acc1", "AuthToken", ""), newToken);
    EXPECT_EQ(readSetting(0, "Acc2", "Password", L""), widePassword);
    runtime::closeProfile();
}

TEST(ProtectedValues, NewProfileFolderAndItsFilesAreTheOwnersAlone) {
    runtime::testing::TempProfileFolder temp;
    // A umask that would let others in must not reach what the store creates.
    const mode_t previousMask = ::umask(0);
    const auto profile = temp.path() / "home" / "profile";
    runtime::openProfile(profile);
    writeSetting(0, "Acc1", "Login", L"ann");  // the write-ahead log exists from here on
    ::umask(previousMask);

    struct stat info {};
    // The database holds the history in clear, and its log holds the same
    // (an index file exists only where SQLite shares the log's index).
    for (const char* name : {"profile.db", "profile.db-wal", "profile.db-shm"}) {
        SCOPED_TRACE(name);
        const bool required = std::string_view(name) != "profile.db-shm";
        const bool present = ::stat((profile / name).c_str(), &info) == 0;
        ASSERT_TRUE(present || !required);
        if (present) {
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
    runtime::closeProfile();
    ASSERT_EQ(::stat(profile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((profile / "profile.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST(ProtectedValues, WorkInAnInMemoryProfile) {
    runtime::testing::InMemoryProfile profile;
    writeSetting(0, "Acc1", "Password", "pw");
    EXPECT_EQ(readSetting(0, "Acc1", "Password", ""), "pw");
    EXPECT_EQ(readSetting(0, "Acc1", "Password", L""), L"pw");
}

}  // namespace
