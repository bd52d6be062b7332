#include "runtime/store/schema.h"

#include <array>
#include <string>

#include "runtime/store/search_index.h"

namespace runtime::store {

namespace {

struct Migration {
    const char* sql;
    // Work that SQL alone does not say (or cannot report progress of); runs
    // after sql in the same transaction. nullptr: none.
    void (*fill)(Database& db, const UpgradeProgressCallback& progress);
};

// Append only: a released migration never changes, a new one is added below.
const std::array<Migration, 2> kMigrations = {{
    // 1: settings, contacts, accounts and history.
    {R"sql(
CREATE TABLE settings (
    contact INTEGER NOT NULL,
    module  TEXT NOT NULL,
    key     TEXT NOT NULL,
    kind    INTEGER NOT NULL,
    sealed  INTEGER NOT NULL DEFAULT 0,
    value   NOT NULL,
    PRIMARY KEY (contact, module, key)
) WITHOUT ROWID;

CREATE TABLE contacts (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    module  TEXT NOT NULL,
    on_list INTEGER NOT NULL
);

CREATE TABLE accounts (
    position     INTEGER PRIMARY KEY AUTOINCREMENT,
    module       TEXT NOT NULL UNIQUE,
    protocol     TEXT NOT NULL,
    display_name TEXT NOT NULL
);

CREATE TABLE events (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    module    TEXT NOT NULL,
    contact   INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
    type      INTEGER NOT NULL,
    timestamp INTEGER NOT NULL,
    flags     INTEGER NOT NULL,
    text      BLOB NOT NULL,
    server_id TEXT NOT NULL DEFAULT '',
    user_id   TEXT NOT NULL DEFAULT ''
);
-- A message's text event and its photo's file event share one server id.
CREATE UNIQUE INDEX events_unique_server_id ON events(module, type, server_id)
    WHERE server_id <> '';
CREATE INDEX events_by_server_id ON events(module, server_id, id) WHERE server_id <> '';
CREATE INDEX events_by_contact ON events(contact, timestamp, id);

CREATE TABLE event_files (
    event       INTEGER PRIMARY KEY REFERENCES events(id) ON DELETE CASCADE,
    file_name   BLOB NOT NULL,
    description BLOB NOT NULL,
    address     BLOB NOT NULL,
    is_unicode  INTEGER NOT NULL
);

CREATE TABLE event_values (
    event INTEGER NOT NULL REFERENCES events(id) ON DELETE CASCADE,
    name  TEXT NOT NULL,
    value INTEGER NOT NULL,
    PRIMARY KEY (event, name)
) WITHOUT ROWID;
)sql",
     nullptr},
    // 2: the unread events of a conversation by position, and the full-text
    // index of message texts, photo captions and file names.
    {kSearchIndexSchema, &fillSearchIndex},
}};

}  // namespace

int latestSchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

int schemaVersion(Database& db) {
    auto q = db.query("PRAGMA user_version");
    return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

void migrate(Database& db, const UpgradeProgressCallback& progress) {
    requireFullTextSearch();
    for (int version = schemaVersion(db); version < latestSchemaVersion(); ++version) {
        const Migration& migration = kMigrations[static_cast<size_t>(version)];
        Transaction transaction(db);
        db.exec(migration.sql);
        if (migration.fill != nullptr)
            migration.fill(db, progress);
        db.exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
        transaction.commit();
    }
}

}  // namespace runtime::store
