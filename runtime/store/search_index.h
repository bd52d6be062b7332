// The full-text index of the history (SQLite FTS5), kept beside the events.
//
// event_search indexes, per event, a body (a message's text, or a file
// event's description: a photo's caption) and a file name, folding letter
// case and diacritics ("cafe" finds "Café"). Its content is not copied: it is
// read back from the events through the view event_texts (FTS5 "external
// content"). Notices are left out: they are the messenger's own words.
//
// Indexing each event as it is stored cost three times the rest of its
// delivery: FTS5 writes a new segment (and merges) at every commit, and the
// history commits every few dozen events. So new events are indexed in
// batches: search_state.indexed_up_to says up to which event id the index
// is complete, and catchUpSearchIndexLocked() indexes everything after it in
// one go (the history does so once a thousand events wait, and a search
// before it looks); one stored late, under an id the mark has passed
// already, is indexed by the history as it is written. Triggers on events
// and event_files keep the indexed part in step with every change and
// delete, whichever path makes it (a contact's deletion by cascade included).
#pragma once

#include <cstdint>

#include "runtime/store/database.h"
#include "runtime/store/profile_upgrade.h"

namespace runtime::store {

// The schema migration that creates the index, its view, its triggers and the
// index of unread events by position.
extern const char* const kSearchIndexSchema;

// Indexes every event already stored, in slices, telling progress after each.
// Runs inside the migration's transaction.
void fillSearchIndex(Database& db, const UpgradeProgressCallback& progress);

// The event id up to which the index is complete.
int64_t indexedUpTo(Database& db);
// Indexes one event the mark has passed already, right after its rows
// were inserted (in the caller's transaction).
void indexLateEventLocked(Database& db, int64_t event);
// Indexes the events after `from` (the current indexedUpTo) inside the
// caller's transaction; returns the new mark.
int64_t catchUpSearchIndexLocked(Database& db, int64_t from);

// Throws std::runtime_error when this SQLite library was built without FTS5.
void requireFullTextSearch();

}  // namespace runtime::store
