// The profile: one folder holding the settings database, its key file, the
// history and the log. One profile is open per process at a time.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// A profile that cannot be opened: corrupt, locked by another process,
// unreadable, or protected values without their key file. The message says
// which, for the user; nothing on disk was changed.
class ProfileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Opens (creating when absent) the profile in folder. Throws ProfileError.
void openProfile(const std::filesystem::path& folder);
// What opening does to the folder first: creates it, the owner's alone, when
// absent; refuses an existing folder that other users may write to (and
// changes nothing in it). Throws ProfileError.
void prepareProfileFolder(const std::filesystem::path& folder);
// A profile kept in memory only (tests).
void openInMemoryProfile();
// Closes the open profile (no-op when none).
void closeProfile();
bool isProfileOpen();
// The open profile's folder; empty for an in-memory profile.
std::filesystem::path profileFolder();

// The accounts configured in the profile, in the order they were added.
struct AccountConfig {
    std::string module;    // the account's settings module, unique
    std::string protocol;  // the protocol plug-in's name
    std::wstring displayName;
};
std::vector<AccountConfig> listAccounts();
// Adds an account; the module must be unique (throws ProfileError otherwise).
void addAccountConfig(const AccountConfig& account);
bool removeAccountConfig(const std::string& module);
// The user removes the account: erases everything the profile keeps of its
// module, in one transaction: its row in the configuration, every setting
// under the module (its login, password and token included), its contacts
// with all their settings, their history events with their file records and
// values, and their entries in the search index. Readers see none of it
// afterwards; subscribers hear of each contact as removed. Files kept in the
// profile folder are not touched. Empty on success (also when there was
// nothing to erase); otherwise why not, and nothing was changed (the failed
// write logged and shown as every one is).
std::string eraseAccount(std::string_view module);

}  // namespace runtime
