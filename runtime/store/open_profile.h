// Opening a profile: checks first, changes after.
//
// Everything that can refuse a profile (in use, not a database, damaged,
// unreadable, written by a newer build, protected values without their key)
// is checked before anything on disk is changed, so a refused profile is left
// exactly as it was for the user to repair.
#pragma once

#include <filesystem>
#include <memory>

#include "runtime/store/profile_state.h"

namespace runtime::store {

// Creates folder (the owner's alone) when absent; refuses an existing one
// that other users may write to. Throws ProfileError.
void prepareFolder(const std::filesystem::path& folder);
// Throws ProfileError.
std::unique_ptr<OpenProfile> openFolderProfile(const std::filesystem::path& folder);
std::unique_ptr<OpenProfile> openMemoryProfile();

}  // namespace runtime::store
