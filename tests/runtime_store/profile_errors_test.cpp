#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "host/settings.h"
#include "runtime/store/profile.h"
#include "runtime/testing/failing_vfs.h"
#include "runtime/testing/in_memory_profile.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const std::string& bytes, std::streamoff at = -1) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out |
                               (at < 0 ? std::ios::trunc : std::ios::openmode{}));
    if (at >= 0)
        out.seekp(at);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The message of the ProfileError that opening folder throws ("" if none).
std::string openError(const fs::path& folder) {
    try {
        runtime::openProfile(folder);
    } catch (const runtime::ProfileError& e) {
        return e.what();
    }
    runtime::closeProfile();
    return "";
}

class ProfileErrors : public ::testing::Test {
  protected:
    // A profile with an account's password and a few hundred settings.
    void makeProfile() {
        runtime::openProfile(dir());
        writeSetting(0, "Acc1", "Login", L"me");
        writeSetting(0, "Acc1", "Password", "pw");
        for (int i = 0; i < 300; ++i) {
            writeSetting(0, "Acc1", "Key" + std::to_string(i), std::string(40, 'x'));
        }
        runtime::closeProfile();
    }
    fs::path dir() const { return folder.path(); }
    fs::path db() const { return folder.path() / "profile.db"; }
    fs::path key() const { return folder.path() / "profile.key"; }

    // Expects a refusal whose message has needle, with the folder unchanged.
    void expectRefusedUnchanged(const std::string& needle) {
        std::string before = fileBytes(db());
        bool hadKey = fs::exists(key());
        EXPECT_THAT(openError(dir()), HasSubstr(needle));
        EXPECT_FALSE(runtime::isProfileOpen());
        EXPECT_EQ(fileBytes(db()), before);
        EXPECT_EQ(fs::exists(key()), hadKey);
        EXPECT_FALSE(fs::exists(dir() / "profile.db-wal"));
    }

    runtime::testing::TempProfileFolder folder;
};

TEST_F(ProfileErrors, AbsentFolderIsCreatedWithItsFiles) {
    fs::path nested = dir() / "a" / "b";
    runtime::openProfile(nested);
    EXPECT_EQ(runtime::profileFolder(), nested);
    runtime::closeProfile();
    EXPECT_TRUE(fs::is_regular_file(nested / "profile.db"));
    EXPECT_TRUE(fs::is_regular_file(nested / "profile.key"));
}

// Only a folder that opening creates is made the owner's alone. An existing
// folder keeps the mode its owner gave it; one that other users may write to
// (a shared temporary folder) is refused with what to do, and nothing in it
// or about it changes.
TEST_F(ProfileErrors, TheFolderModeIsSetOnlyOnAFolderItCreates) {
    using fs::perms;
    struct Case {
        const char* name;
        std::optional<perms> existing;  // nothing: the folder is absent
        bool opens;
        perms after;
    };
    const perms shared = perms::all | perms::sticky_bit;  // 1777, like /tmp
    const Case cases[] = {
        {"new", std::nullopt, true, perms::owner_all},
        {"existing 0755", perms(0755), true, perms(0755)},
        {"existing 0700", perms::owner_all, true, perms::owner_all},
        {"existing 1777", shared, false, shared},
        {"existing 0770", perms(0770), false, perms(0770)},
        {"existing 0702", perms(0702), false, perms(0702)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path profile = dir() / c.name;
        if (c.existing) {
            fs::create_directory(profile);
            fs::permissions(profile, *c.existing, fs::perm_options::replace);
        }
        const std::string error = openError(profile);
        if (c.opens) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fs::is_regular_file(profile / "profile.db"));
        } else {
            EXPECT_THAT(error, HasSubstr("can be written by other users"));
            EXPECT_THAT(error, HasSubstr("chmod go-w"));
            EXPECT_TRUE(fs::is_empty(profile));
        }
        EXPECT_EQ(fs::status(profile).permissions(), c.after);
    }
}

TEST_F(ProfileErrors, GarbageInsteadOfADatabaseIsRefused) {
    writeBytes(db(), std::string(5000, 'G'));
    expectRefusedUnchanged("is not a veltrana profile database");
}

TEST_F(ProfileErrors, ADamagedPageIsRefused) {
    makeProfile();
    // Page size is 4096: scribble over the header of every page but the first.
    auto size = static_cast<std::streamoff>(fs::file_size(db()));
    for (std::streamoff page = 4096; page < size; page += 4096) {
        writeBytes(db(), std::string(12, '\x5A'), page);
    }
    expectRefusedUnchanged("is damaged");
}

TEST_F(ProfileErrors, ADatabaseOfANewerBuildIsRefused) {
    makeProfile();
    // The user_version field of the header (big-endian, offset 60).
    writeBytes(db(), std::string("\0\0\0\x63", 4), 60);
    expectRefusedUnchanged("newer veltrana");
}

TEST_F(ProfileErrors, AFolderInPlaceOfTheDatabaseIsRefused) {
    fs::create_directory(db());
    EXPECT_THAT(openError(dir()), HasSubstr("is not a regular file"));
    EXPECT_FALSE(fs::exists(key()));
}

TEST_F(ProfileErrors, AFileInPlaceOfTheFolderIsRefused) {
    fs::path file = dir() / "not-a-folder";
    writeBytes(file, "x");
    EXPECT_THAT(openError(file), HasSubstr("is not a folder"));
}

// A database the user may not read is refused and left as it is. The disk
// layer refuses the open the way the system does, so this runs for root too;
// where permissions bind, taking them away does the same.
TEST_F(ProfileErrors, AnUnreadableDatabaseIsRefused) {
    makeProfile();
    {
        runtime::testing::FailingVfs vfs;
        vfs.failOpens("profile.db");
        expectRefusedUnchanged("cannot be read");
    }
    if (::geteuid() != 0) {
        fs::permissions(db(), fs::perms::none);
        EXPECT_THAT(openError(dir()), HasSubstr("cannot be read"));
        fs::permissions(db(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(openError(dir()), "");
}

TEST_F(ProfileErrors, AProfileInUseByAnotherProcessIsRefused) {
    makeProfile();
    // flock locks belong to the open file, so a second descriptor stands in
    // for a second process.
    int fd = ::open((dir() / "profile.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    expectRefusedUnchanged("is in use by another running veltrana");
    ::close(fd);
    EXPECT_EQ(openError(dir()), "");
}

TEST_F(ProfileErrors, ASecondProfileInTheSameProcessIsRefused) {
    runtime::testing::InMemoryProfile memory;
    EXPECT_THAT(openError(dir()), HasSubstr("already open"));
    EXPECT_TRUE(runtime::isProfileOpen());
}

TEST_F(ProfileErrors, AMissingKeyWithProtectedValuesKeepsTheData) {
    makeProfile();
    std::string savedKey = fileBytes(key());
    fs::remove(key());
    expectRefusedUnchanged("key file");
    EXPECT_THAT(openError(dir()), HasSubstr("is missing"));

    writeBytes(key(), savedKey);
    runtime::openProfile(dir());
    EXPECT_EQ(readSetting(0, "Acc1", "Password", ""), "pw");
    runtime::closeProfile();
}

TEST_F(ProfileErrors, AKeyFileOfAnotherProfileIsRefused) {
    makeProfile();
    runtime::testing::TempProfileFolder other;
    runtime::openProfile(other.path());
    runtime::closeProfile();
    fs::copy_file(other.path() / "profile.key", key(), fs::copy_options::overwrite_existing);
    expectRefusedUnchanged("does not belong to this profile");
}

TEST_F(ProfileErrors, ADamagedKeyFileIsRefused) {
    makeProfile();
    writeBytes(key(), "short");
    expectRefusedUnchanged("is damaged");
}

TEST_F(ProfileErrors, AMissingKeyWithoutProtectedValuesIsMadeAnew) {
    runtime::openProfile(dir());
    writeSetting(0, "Acc1", "Login", L"me");
    runtime::closeProfile();
    fs::remove(key());
    runtime::openProfile(dir());
    writeSetting(0, "Acc1", "Password", "pw");
    runtime::closeProfile();
    EXPECT_TRUE(fs::exists(key()));
    runtime::openProfile(dir());
    EXPECT_EQ(readSetting(0, "Acc1", "Password", ""), "pw");
    EXPECT_EQ(readSetting(0, "Acc1", "Login", L""), L"me");
    runtime::closeProfile();
}

}  // namespace
