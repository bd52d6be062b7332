#include "runtime/store/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/types.h"

namespace runtime::store {

// The numbers below are kEventTypeFile (1002), kEventFlagNotice (8) and the
// unread mask kEventFlagSent | kEventFlagRead | kEventFlagNotice (14): SQLite
// uses a partial index only for queries that state its condition with the
// same literal numbers.
static_assert(kEventTypeFile == 1002 && kEventFlagNotice == 8 &&
              (kEventFlagSent | kEventFlagRead | kEventFlagNotice) == 14);

// The view hides ids above the mark and the triggers act only at or below it, so rows above the
// mark stay out of the index until a batch inserts them. Example: with the mark at 100 and the
// last event at 250, a batch raises the mark to 250 and inserts the qualifying ids 101 to 250.
const char* const kSearchIndexSchema = R"sql(
-- A conversation's unread events by position: counting those before a page
-- reads only them.
CREATE INDEX events_unread ON events(contact, timestamp, id) WHERE (flags & 14) = 0;

-- Every event up to this id is in the index (if it is indexed at all), none
-- above it: new events are indexed in batches (see search_index.h).
CREATE TABLE search_state (indexed_up_to INTEGER NOT NULL);
INSERT INTO search_state VALUES (0);

-- What the search index holds, read back by event id. A file event is
-- indexed by its file record (a message-type event never has one).
CREATE VIEW event_texts AS
SELECT e.id AS id,
       CAST(CASE WHEN f.event IS NOT NULL THEN f.description ELSE e.text END AS TEXT) AS body,
       CAST(COALESCE(f.file_name, '') AS TEXT) AS file_name
FROM events e LEFT JOIN event_files f ON f.event = e.id
WHERE (f.event IS NOT NULL OR (e.type <> 1002 AND (e.flags & 8) = 0))
  AND e.id <= (SELECT indexed_up_to FROM search_state);

CREATE VIRTUAL TABLE event_search USING fts5(
    body, file_name,
    content = 'event_texts', content_rowid = 'id',
    tokenize = 'unicode61 remove_diacritics 2');

CREATE TRIGGER event_search_message_removed AFTER DELETE ON events
WHEN old.type <> 1002 AND (old.flags & 8) = 0
 AND old.id <= (SELECT indexed_up_to FROM search_state)
BEGIN
    INSERT INTO event_search(event_search, rowid, body, file_name)
        VALUES ('delete', old.id, CAST(old.text AS TEXT), '');
END;

-- Marking events read changes flags on every page shown: only a change of
-- the text or of being a notice touches the index.
CREATE TRIGGER event_search_message_changed AFTER UPDATE OF text, type, flags ON events
WHEN (old.type <> 1002 OR new.type <> 1002)
 AND (old.text IS NOT new.text OR old.type <> new.type OR (old.flags & 8) <> (new.flags & 8))
 AND new.id <= (SELECT indexed_up_to FROM search_state)
BEGIN
    INSERT INTO event_search(event_search, rowid, body, file_name)
        SELECT 'delete', old.id, CAST(old.text AS TEXT), ''
        WHERE old.type <> 1002 AND (old.flags & 8) = 0;
    INSERT INTO event_search(rowid, body, file_name)
        SELECT new.id, CAST(new.text AS TEXT), ''
        WHERE new.type <> 1002 AND (new.flags & 8) = 0;
END;

CREATE TRIGGER event_search_file_removed AFTER DELETE ON event_files
WHEN old.event <= (SELECT indexed_up_to FROM search_state)
BEGIN
    INSERT INTO event_search(event_search, rowid, body, file_name)
        VALUES ('delete', old.event, CAST(old.description AS TEXT), CAST(old.file_name AS TEXT));
END;

CREATE TRIGGER event_search_file_changed AFTER UPDATE OF file_name, description ON event_files
WHEN (old.file_name IS NOT new.file_name OR old.description IS NOT new.description)
 AND new.event <= (SELECT indexed_up_to FROM search_state)
BEGIN
    INSERT INTO event_search(event_search, rowid, body, file_name)
        VALUES ('delete', old.event, CAST(old.description AS TEXT), CAST(old.file_name AS TEXT));
    INSERT INTO event_search(rowid, body, file_name)
        VALUES (new.event, CAST(new.description AS TEXT), CAST(new.file_name AS TEXT));
END;
)sql";

namespace {

// Events indexed per statement: small enough for progress to move, large
// enough that the statements cost nothing beside the indexing.
constexpr int64_t kSlice = 20000;
constexpr std::string_view kStep = "indexing messages for search";

}  // namespace

// Gives 0 when the row is missing; the migration inserts exactly one row, holding 0.
int64_t indexedUpTo(Database& db) {
    auto q = db.query("SELECT indexed_up_to FROM search_state");
    return q.step() ? q.integer(0) : 0;
}

namespace {

// Indexes the events with ids in (from, to]; moves the mark first, since the
// view shows only events up to it.
void indexRange(Database& db, int64_t from, int64_t to) {
    // The mark must move first: with the old mark, the view would hide every id above it and the
    // INSERT would add nothing.
    db.query("UPDATE search_state SET indexed_up_to = ?1").bind(1, to).run();
    db.query(
          "INSERT INTO event_search(rowid, body, file_name) "
          "SELECT id, body, file_name FROM event_texts WHERE id > ?1 ORDER BY id")
        .bind(1, from)
        .run();
}

int64_t lastEventId(Database& db) {
    // COALESCE gives 0 for an empty events table, so the fill loop does not run and a catch-up
    // returns `from` unchanged.
    auto q = db.query("SELECT COALESCE(MAX(id), 0) FROM events");
    return q.step() ? q.integer(0) : 0;
}

}  // namespace

// Only an id at or below the mark gets a row: the view hides anything above it, as well as notices
// and file events without a file record.
void indexLateEventLocked(Database& db, int64_t event) {
    db.query(
          "INSERT INTO event_search(rowid, body, file_name) "
          "SELECT id, body, file_name FROM event_texts WHERE id = ?1")
        .bind(1, event)
        .run();
}

// Never lowers the mark. Example: with from 500, last 480 returns 500 and changes nothing; last
// 1500 indexes ids 501 to 1500 and returns 1500.
int64_t catchUpSearchIndexLocked(Database& db, int64_t from) {
    const int64_t last = lastEventId(db);
    if (last > from)
        indexRange(db, from, last);
    return std::max(last, from);
}

void fillSearchIndex(Database& db, const UpgradeProgressCallback& progress) {
    int64_t total = 0;
    {
        // Counts every event, notices included, so progress measures events scanned rather than
        // rows indexed.
        auto q = db.query("SELECT COUNT(*) FROM events");
        if (q.step())
            total = q.integer(0);
    }
    const int64_t last = lastEventId(db);
    uint64_t done = 0;
    auto tell = [&] {
        if (progress)
            progress(UpgradeProgress{kStep, done, static_cast<uint64_t>(total)});
    };
    tell();
    // Slices by id: the view is read in id order, the index filled in rowid
    // order (its cheapest).
    for (int64_t from = 0; from < last; from += kSlice) {
        // Example: with the last id at 45000, the slices are (0,20000], (20000,40000] and
        // (40000,45000], and each one adds its own event count to done.
        const int64_t to = std::min(from + kSlice, last);
        indexRange(db, from, to);
        auto counted = db.query("SELECT COUNT(*) FROM events WHERE id > ?1 AND id <= ?2");
        counted.bind(1, from).bind(2, to);
        if (counted.step())
            done += static_cast<uint64_t>(counted.integer(0));
        tell();
    }
    // Makes the last report show done equal to total, as the progress contract promises, even when
    // the slice counts did not add up to the total.
    if (done != static_cast<uint64_t>(total)) {
        done = static_cast<uint64_t>(total);
        tell();
    }
}

void requireFullTextSearch() {
    // A zero result means FTS5 was not compiled in; migrate calls this before any migration, so
    // the check throws before anything is written.
    if (sqlite3_compileoption_used("ENABLE_FTS5") == 0) {
        throw std::runtime_error(
            "this SQLite library was built without full-text search (FTS5), which the "
            "profile's message search needs; install a SQLite 3 library with FTS5");
    }
}

}  // namespace runtime::store
