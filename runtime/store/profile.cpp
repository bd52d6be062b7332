/*
 * Holds the process's one open profile behind a writer-preferring lock, and routes opening,
 * closing and the queries about it through that lock. install opens a profile under the exclusive
 * lock and refuses when one is already held. closeProfile flushes the history and drops the
 * profile under the same lock, so store operations holding it shared finish first. Write failures
 * are split in two: noteDbFailure logs while the lock is held, and showWriteFailure shows the
 * message box after it is released.
 */
#include "runtime/store/profile.h"

#include <atomic>
#include <mutex>
#include <string>

#include "host/ui.h"
#include "host/utils.h"
#include "runtime/base/process_registries.h"
#include "runtime/log/log.h"
#include "runtime/store/open_profile.h"
#include "runtime/store/profile_state.h"

namespace runtime::store {

namespace {

// profile is null while no profile is open, and is read or replaced only under mutex.
struct State {
    RwMutex mutex;
    std::unique_ptr<OpenProfile> profile;
};

// The registry lookup runs once, on the first call; every later call reuses the cached reference.
State& state() {
    static State& instance = processRegistry<State>(RegistryId::Profile);
    return instance;
}

// Folder and in-memory profiles share this check through a function pointer; the capture-less
// lambda in openInMemoryProfile converts to it. If open throws, profile stays null and the error
// reaches the caller.
void install(std::unique_ptr<OpenProfile> (*open)(const std::filesystem::path&),
             const std::filesystem::path& folder) {
    auto& s = state();
    std::unique_lock guard(s.mutex);
    // Refused before open runs, so the held profile keeps its folder lock and caches, and the new
    // folder is not touched.
    if (s.profile) {
        throw ProfileError(
            "Cannot open a profile: another profile is already open in this "
            "veltrana. Close it first.");
    }
    s.profile = open(folder);
}

}  // namespace

// Pre-increment from 0, so the first profile gets 1; the atomic gives distinct values across
// threads.
uint64_t nextGeneration() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

RwMutex& profileMutex() {
    return state().mutex;
}

OpenProfile* currentProfile() {
    return state().profile.get();
}

void logFailure(std::string_view operation, std::string_view reason) {
    runtime::log::write("store", std::string(operation) + " failed: " + std::string(reason));
}

// Errors that are not disk trouble are logged every time and return nothing. For disk trouble,
// health().noteFailure() decides: only when it returns true is the failure logged and a reason
// returned for the user.
std::optional<std::string> noteDbFailure(OpenProfile& profile, std::string_view operation,
                                         const DbError& error) {
    if (!isDiskTrouble(error.code())) {
        logFailure(operation, error.what());
        return std::nullopt;
    }
    // The rest of the spell is only counted: the line that ends it says how
    // many changes were lost.
    if (!profile.db->health().noteFailure())
        return std::nullopt;
    logFailure(operation, std::string(error.what()) +
                              "; the profile cannot be written, further failures are not "
                              "logged until it can be again");
    // sqlite3_errstr gives SQLite's generic text for the code, for example "database or disk is
    // full" for SQLITE_FULL.
    return std::string(sqlite3_errstr(error.code()));
}

void showWriteFailure(const std::string& reason) {
    std::wstring text = L"Veltrana cannot save to its profile (" + utf8ToWide(reason) +
                        L"). New messages and changed settings are not kept until there is "
                        L"room on the disk again or the disk works again; what was saved "
                        L"before is safe.";
    messageBox(nullptr, text, L"Veltrana", mb::kOk | mb::kIconWarning);
}

}  // namespace runtime::store

namespace runtime {

void openProfile(const std::filesystem::path& folder) {
    store::install(&store::openFolderProfile, folder);
    runtime::log::write("store", "opened the profile " + folder.string());
}

void prepareProfileFolder(const std::filesystem::path& folder) {
    store::prepareFolder(folder);
}

void openInMemoryProfile() {
    store::install([](const std::filesystem::path&) { return store::openMemoryProfile(); }, {});
}

void closeProfile() {
    // Closed under the lock, so that a profile opened next finds the folder
    // unlocked and the database complete.
    std::unique_lock guard(store::profileMutex());
    // A failing flush is only logged, so the profile is still released and a later open is not
    // blocked; the held writes are lost.
    if (auto* profile = store::currentProfile()) {
        try {
            profile->history.flush();
        } catch (const store::DbError& e) {
            store::logFailure("closeProfile",
                              std::string("held events and contact writes not saved: ") + e.what());
        }
    }
    // Destroying OpenProfile releases its members in reverse order, so the folder lock goes only
    // after the database is closed.
    store::state().profile.reset();
}

bool isProfileOpen() {
    std::shared_lock guard(store::profileMutex());
    return store::currentProfile() != nullptr;
}

std::filesystem::path profileFolder() {
    std::shared_lock guard(store::profileMutex());
    auto* profile = store::currentProfile();
    // Gives an empty path both when no profile is open and for an in-memory profile, whose folder
    // is empty.
    return profile != nullptr ? profile->folder : std::filesystem::path{};
}

}  // namespace runtime
