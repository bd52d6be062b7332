/*
 * Opens and closes the process's single profile around a test's lifetime, and makes and later
 * removes a private temporary folder.
 */
#include "runtime/testing/in_memory_profile.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/store/profile.h"

namespace runtime::testing {

InMemoryProfile::InMemoryProfile() {
    openInMemoryProfile();
}

InMemoryProfile::~InMemoryProfile() {
    closeProfile();
}

TestProfile::TestProfile(const std::filesystem::path& folder) {
    // An empty path opens the profile in memory instead of on disk.
    if (folder.empty()) {
        openInMemoryProfile();
    } else {
        openProfile(folder);
    }
}

TestProfile::~TestProfile() {
    closeProfile();
}

TempProfileFolder::TempProfileFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrana-test-XXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern goes in as a
    // writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempProfileFolder::~TempProfileFolder() {
    namespace fs = std::filesystem;
    std::error_code ec, ignored;
    // A test may have taken permissions away; give them back before removing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

}  // namespace runtime::testing
