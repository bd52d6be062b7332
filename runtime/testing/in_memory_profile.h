// Test helpers for the profile store.
//
// InMemoryProfile opens a fresh in-memory profile for the length of a test
// and closes it at the end; TempProfileFolder is an empty folder of its own
// for tests that need a profile on disk, removed with everything in it.
//
// Not thread-safe by themselves: construct and destroy them on the test's
// main thread; the profile itself may be used from any thread meanwhile.
#pragma once

#include <filesystem>

namespace runtime::testing {

class InMemoryProfile {
  public:
    // Throws ProfileError when another profile is still open.
    InMemoryProfile();
    InMemoryProfile(const InMemoryProfile&) = delete;
    InMemoryProfile& operator=(const InMemoryProfile&) = delete;
    ~InMemoryProfile();
};

// A profile open for the length of a test: in memory, or in folder when one
// is given (for tests of what happens on disk).
class TestProfile {
  public:
    // Throws ProfileError when another profile is still open or the folder
    // cannot hold one.
    explicit TestProfile(const std::filesystem::path& folder = {});
    TestProfile(const TestProfile&) = delete;
    TestProfile& operator=(const TestProfile&) = delete;
    ~TestProfile();
};

class TempProfileFolder {
  public:
    TempProfileFolder();
    TempProfileFolder(const TempProfileFolder&) = delete;
    TempProfileFolder& operator=(const TempProfileFolder&) = delete;
    // Removes the folder even when a test left parts of it unreadable.
    ~TempProfileFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace runtime::testing
