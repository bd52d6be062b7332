#include "runtime/store/open_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "runtime/store/profile.h"
#include "runtime/store/schema.h"

namespace runtime::store {

namespace {

constexpr int kBusyTimeoutMs = 2000;

// The profile database for this process alone. The folder's lock already
// keeps every other veltrana out, so SQLite may take its file locks once and
// keep them: set before the first read, the log's index then lives in this
// process's memory, and a read or a commit makes no lock calls of its own
// (they were the largest part of storing a received message). Another
// program sees the database as locked while the profile is open.
std::unique_ptr<Database> openForThisProcess(const std::filesystem::path& file, bool create) {
    auto db = Database::openFile(file, create);
    sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
    db->exec("PRAGMA locking_mode = EXCLUSIVE;");
    return db;
}

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// A folder others may write to (a shared temporary folder, say) would let
// them replace the database or the key beside the user's history: refused,
// with what to do, and its mode is left as its owner set it.
void refuseSharedFolder(const std::filesystem::path& folder, std::filesystem::perms mode) {
    using std::filesystem::perms;
    if ((mode & (perms::group_write | perms::others_write)) == perms::none)
        return;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & perms::mask));
    throw ProfileError("The profile folder " + quoted(folder) +
                       " can be written by other users (mode " + octal +
                       "), who could replace the files that hold your history and passwords. "
                       "Choose a folder of your own (one that does not exist yet is created, "
                       "for you alone), or take their write permission away: chmod go-w " +
                       quoted(folder) + ". Nothing was changed.");
}

}  // namespace

void prepareFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    auto status = std::filesystem::status(folder, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        throw ProfileError("The profile " + quoted(folder) + " is not a folder.");
    }
    if (std::filesystem::is_directory(status)) {
        refuseSharedFolder(folder, status.permissions());
        return;
    }
    // The folder holds the history and the key that opens the stored
    // passwords: a new one is the owner's alone. Parents get the usual mode,
    // and an existing folder keeps the mode its owner gave it.
    const std::filesystem::path leaf = folder.has_filename() ? folder : folder.parent_path();
    if (leaf.has_parent_path())
        std::filesystem::create_directories(leaf.parent_path(), ec);
    if (!ec && ::mkdir(leaf.c_str(), 0700) != 0) {
        ec.assign(errno, std::generic_category());
        // Made meanwhile by someone else: judged like any existing folder.
        if (errno == EEXIST && std::filesystem::is_directory(folder)) {
            refuseSharedFolder(folder, std::filesystem::status(folder).permissions());
            return;
        }
    }
    if (ec) {
        throw ProfileError("Cannot create the profile folder " + quoted(folder) + ": " +
                           ec.message() + ".");
    }
}

namespace {

// A new database file is created empty and the owner's alone before SQLite
// opens it: it holds the history in clear, and SQLite gives its write-ahead
// log and index the same mode.
void createOwnerOnlyFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw ProfileError("Cannot create the profile database " + quoted(file) + ": " +
                           std::generic_category().message(errno) + ".");
    }
    ::close(fd);
}

// Explains a failure to open or read an existing database file.
[[noreturn]] void refuseDatabase(const std::filesystem::path& file, const DbError& error) {
    int primary = error.code() & 0xff;
    std::string what;
    if (primary == SQLITE_NOTADB) {
        what = " is not a veltrana profile database (or its header is damaged).";
    } else if (primary == SQLITE_CORRUPT) {
        what = " is damaged: " + std::string(error.what()) + ".";
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        what = " is locked by another program.";
    } else {
        what = " cannot be read: " + std::string(error.what()) + ".";
    }
    throw ProfileError("The profile database " + quoted(file) + what + " Nothing was changed.");
}

// "ok", or the first problems quick_check found, on one line.
std::string integrityVerdict(Database& db) {
    constexpr std::string_view kBanner = "*** in database main ***";
    auto q = db.query("PRAGMA quick_check(3)");
    std::string verdict;
    while (q.step()) {
        std::string line = q.text(0);
        if (line.starts_with(kBanner))
            line.erase(0, kBanner.size());
        // One row may hold several findings, a line each.
        for (size_t start = 0; start < line.size();) {
            size_t end = std::min(line.find('\n', start), line.size());
            if (end > start) {
                if (!verdict.empty())
                    verdict += "; ";
                verdict += line.substr(start, end - start);
            }
            start = end + 1;
        }
    }
    return verdict.empty() ? "no answer" : verdict;
}

// Opens an existing database and proves it sound without writing to it.
std::unique_ptr<Database> openExisting(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        throw ProfileError("The profile database " + quoted(file) +
                           " is not a regular file. Nothing was changed.");
    }
    try {
        auto db = openForThisProcess(file, false);
        std::string verdict = integrityVerdict(*db);
        if (verdict != "ok") {
            throw ProfileError("The profile database " + quoted(file) + " is damaged (" + verdict +
                               "). Nothing was changed.");
        }
        if (db->isReadOnly()) {
            throw ProfileError("The profile database " + quoted(file) +
                               " cannot be written (it is read-only). Nothing was changed.");
        }
        return db;
    } catch (const DbError& error) {
        refuseDatabase(file, error);
    }
}

bool hasSealedValues(Database& db) {
    auto q = db.query("SELECT 1 FROM settings WHERE sealed <> 0 LIMIT 1");
    return q.step();
}

bool sealedValuesOpen(Database& db, const SecretBox& secrets) {
    auto q = db.query("SELECT value FROM settings WHERE sealed <> 0");
    while (q.step()) {
        if (!secrets.open(q.text(0)))
            return false;
    }
    return true;
}

// The profile's key: the key file when present, else a new one, written
// only when no protected value needs the old key.
SecretBox profileKey(Database& db, int schema, const std::filesystem::path& keyFile) {
    std::optional<SecretBox> key;
    try {
        key = SecretBox::load(keyFile);
    } catch (const std::exception& e) {
        throw ProfileError("Cannot open the profile: " + std::string(e.what()) +
                           ". Nothing was changed.");
    }
    bool sealed = schema >= 1 && hasSealedValues(db);
    if (key) {
        if (sealed && !sealedValuesOpen(db, *key)) {
            throw ProfileError("The key file " + quoted(keyFile) +
                               " does not belong to this profile: its protected values "
                               "(passwords, tokens) do not open with it. Restore the right "
                               "key file. Nothing was changed.");
        }
        return std::move(*key);
    }
    if (sealed) {
        throw ProfileError(
            "The profile holds protected values (passwords, tokens) but its key "
            "file " +
            quoted(keyFile) + " is missing. Restore the key file. Nothing was changed.");
    }
    SecretBox fresh = SecretBox::generate();
    try {
        fresh.save(keyFile);
    } catch (const std::exception& e) {
        throw ProfileError("Cannot create the profile's key: " + std::string(e.what()) + ".");
    }
    return fresh;
}

}  // namespace

std::unique_ptr<OpenProfile> openFolderProfile(const std::filesystem::path& folder) {
    prepareFolder(folder);
    auto lock = std::make_unique<ProfileLock>(folder);
    auto file = folder / "profile.db";
    std::error_code ec;
    bool existed = std::filesystem::exists(std::filesystem::symlink_status(file, ec));

    std::unique_ptr<Database> db;
    std::optional<SecretBox> key;
    try {
        if (!existed)
            createOwnerOnlyFile(file);
        db = existed ? openExisting(file) : openForThisProcess(file, true);
        int schema = schemaVersion(*db);
        if (schema > latestSchemaVersion()) {
            throw ProfileError("The profile database " + quoted(file) +
                               " was written by a newer veltrana (schema " +
                               std::to_string(schema) + ", this one knows " +
                               std::to_string(latestSchemaVersion()) + "). Nothing was changed.");
        }
        key.emplace(profileKey(*db, schema, folder / "profile.key"));
    } catch (const DbError& error) {
        refuseDatabase(file, error);
    }

    // The profile is accepted; from here on it may be changed.
    try {
        db->exec(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
            "PRAGMA foreign_keys = ON;");
        migrate(*db, profileUpgradeProgress());
        auto profile =
            std::make_unique<OpenProfile>(folder, std::move(lock), std::move(db), std::move(*key));
        profile->load();
        return profile;
    } catch (const std::exception& e) {
        throw ProfileError("Cannot open the profile database " + quoted(file) + ": " + e.what() +
                           ".");
    }
}

std::unique_ptr<OpenProfile> openMemoryProfile() {
    try {
        auto db = Database::openMemory();
        db->exec("PRAGMA foreign_keys = ON;");
        migrate(*db);
        auto profile = std::make_unique<OpenProfile>(std::filesystem::path{}, nullptr,
                                                     std::move(db), SecretBox::generate());
        profile->load();
        return profile;
    } catch (const std::exception& e) {
        throw ProfileError(std::string("Cannot create a profile in memory: ") + e.what() + ".");
    }
}

}  // namespace runtime::store
