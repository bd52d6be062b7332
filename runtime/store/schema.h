// The profile database's schema and its numbered migrations.
//
// PRAGMA user_version holds the number of migrations applied. A database
// written by a newer build (a higher number) is refused rather than guessed at.
#pragma once

#include "runtime/store/database.h"
#include "runtime/store/profile_upgrade.h"

namespace runtime::store {

// The number of migrations this build knows.
int latestSchemaVersion();
int schemaVersion(Database& db);
// Applies the missing migrations, each in its own transaction, telling
// progress what a long one has done so far. The caller holds the database
// lock and has checked that the version is not newer. Throws DbError, or
// std::runtime_error when this SQLite lacks what the schema needs.
void migrate(Database& db, const UpgradeProgressCallback& progress = {});

}  // namespace runtime::store
