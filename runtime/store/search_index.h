// The full-text index of the history (SQLite FTS5), kept beside the events.
//
// event_search indexes, per event, a body (a message's text, or a file
// event's description: a photo's caption) and a file name, folding letter
// case and diacritics ("cafe" finds "Café"). Its content is not copied: it is
// read back from the events through the view event_texts (FTS5 "external
// content"), and triggers on events and event_files keep the index in step
// with every insert, change and delete, whichever path makes it (the held
// received events' group commit, a contact's deletion by cascade).
// Notices are left out: they are the messenger's own words.
#pragma once

#include "runtime/store/database.h"
#include "runtime/store/profile_upgrade.h"

namespace runtime::store {

// The schema migration that creates the index, its view, its triggers and the
// index of unread events by position.
extern const char* const kSearchIndexSchema;

// Indexes every event already stored, in slices, telling progress after each.
// Runs inside the migration's transaction.
void fillSearchIndex(Database& db, const UpgradeProgressCallback& progress);

// Throws std::runtime_error when this SQLite library was built without FTS5.
void requireFullTextSearch();

}  // namespace runtime::store
