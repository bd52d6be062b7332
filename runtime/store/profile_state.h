// The open profile and the lock that guards its lifetime.
//
// Every store operation runs inside withProfile(): it holds the profile lock
// shared, so any number of operations run at once while closeProfile() (which
// takes it exclusively) waits for them to end. An operation must not call a
// public store function (or anything that might, such as a protocol's code)
// while inside withProfile(): it would take the lock a second time.
//
// Failures inside an operation (SQLite errors) are logged with the
// operation's name and turn into the given fallback result; no exception
// leaves a host function. A full disk or an I/O error is logged and shown to
// the user once per spell of such failures (see WriteHealth), not once per
// write: the message box comes after the profile lock is let go.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "runtime/store/contact_store.h"
#include "runtime/store/contact_writes.h"
#include "runtime/store/database.h"
#include "runtime/store/history_store.h"
#include "runtime/store/profile_lock.h"
#include "runtime/store/rw_mutex.h"
#include "runtime/store/secret_box.h"
#include "runtime/store/settings_store.h"

namespace runtime::store {

uint64_t nextGeneration();

struct OpenProfile {
    OpenProfile(std::filesystem::path folder_, std::unique_ptr<ProfileLock> lock_,
                std::unique_ptr<Database> db_, SecretBox secrets_)
        : generation(nextGeneration()),
          folder(std::move(folder_)),
          lock(std::move(lock_)),
          db(std::move(db_)),
          secrets(std::move(secrets_)),
          contactWrites(*db),
          contacts(*db, contactWrites),
          settings(*db, secrets, contacts, contactWrites),
          history(*db, contacts) {}

    // Loads the caches; throws DbError or std::runtime_error.
    void load() {
        contacts.load();
        settings.load();
        history.load();
    }

    // Tells profiles apart across a close and a new open, for operations
    // that let go of the profile lock midway.
    const uint64_t generation;
    // Member order is release order reversed: the folder lock is let go only
    // after the database is closed.
    std::filesystem::path folder;  // empty in memory
    std::unique_ptr<ProfileLock> lock;
    std::unique_ptr<Database> db;
    SecretBox secrets;
    // Before the stores that hold writes in it, and before the history: held
    // contacts reach the file before the events that name them.
    ContactWrites contactWrites;
    ContactStore contacts;
    SettingsStore settings;
    HistoryStore history;
};

RwMutex& profileMutex();
// The open profile or nullptr; read under profileMutex().
OpenProfile* currentProfile();

void logFailure(std::string_view operation, std::string_view reason);

// Logs a SQLite error of an operation as it deserves. Returns the reason to
// show the user when it starts a spell of failing writes.
std::optional<std::string> noteDbFailure(OpenProfile& profile, std::string_view operation,
                                         const DbError& error);
// Tells the user that the profile cannot be written (a message box).
void showWriteFailure(const std::string& reason);

enum class WhenClosed { Quiet, Log };

template <class R, class F>
R withProfile(std::string_view operation, R fallback, F&& body,
              WhenClosed whenClosed = WhenClosed::Quiet) {
    std::optional<std::string> notice;
    {
        std::shared_lock guard(profileMutex());
        OpenProfile* profile = currentProfile();
        if (profile == nullptr) {
            if (whenClosed == WhenClosed::Log)
                logFailure(operation, "no profile is open");
            return fallback;
        }
        try {
            return body(*profile);
        } catch (const DbError& e) {
            notice = noteDbFailure(*profile, operation, e);
        } catch (const std::exception& e) {
            logFailure(operation, e.what());
            return fallback;
        }
    }
    if (notice)
        showWriteFailure(*notice);
    return fallback;
}

}  // namespace runtime::store
