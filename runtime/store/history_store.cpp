/*
 * Keeps a profile's events in SQLite, holding newly inserted ones in memory until the Database
 * asks this HeldWrites to write them. insert puts an event into held_ and heldIds_ without forcing
 * the hold out; writeHeldLocked later writes each held event and may extend the search index in
 * that same transaction, and heldWrittenLocked then empties the hold and moves indexedUpTo_.
 * Duplicate checks and server-id lookups look in the hold before the table, so a held event
 * already counts as stored. Methods named Locked expect the caller to hold the database lock; the
 * others take it themselves.
 */
#include "runtime/store/history_store.h"

#include "runtime/store/event_rows.h"
#include "runtime/store/search_index.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace runtime::store {

HistoryStore::HistoryStore(Database& db, const ContactStore& contacts)
    : db_(db), contacts_(contacts) {
    // Registering as a holder is what lets a later taker of the database lock have held_ written
    // first; the destructor undoes it.
    db_.addHeldWrites(this);
}

HistoryStore::~HistoryStore() {
    db_.removeHeldWrites(this);
}

// The larger of the AUTOINCREMENT sequence and the largest id wins: with events up to 40 stored
// and 36 to 40 deleted, the sequence says 40 and MAX(id) says 35, so nextId_ becomes 41 and no
// deleted id comes back. A fresh database has neither, and both COALESCEs give 0, so ids start at
// 1.
void HistoryStore::load() {
    auto lock = db_.lock();
    // AUTOINCREMENT's sequence remembers ids of deleted events too.
    auto q = db_.query(
        "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'events'), 0), "
        "COALESCE((SELECT MAX(id) FROM events), 0))");
    if (q.step())
        nextId_ = static_cast<uint64_t>(q.integer(0)) + 1;
    indexedUpTo_ = indexedUpTo(db_);
}

MEVENT HistoryStore::reserveId() {
    // fetch_add gives each caller its own number even across threads; past MEVENT's largest value
    // the answer is 0, which insert refuses.
    uint64_t id = nextId_.fetch_add(1);
    return id > std::numeric_limits<MEVENT>::max() ? 0 : static_cast<MEVENT>(id);
}

bool HistoryStore::isDuplicateLocked(std::string_view module, int type,
                                     std::string_view serverId) const {
    // Events without a server id are never duplicates of one another.
    if (serverId.empty())
        return false;
    // Held events are not in the table yet, so they are looked up first; std::less<> lets the
    // tuple of views be compared without building strings.
    if (heldIds_.contains(std::forward_as_tuple(module, type, serverId)))
        return true;
    // The server-id indexes leave empty ids out; SQLite uses such a partial
    // index only when the query states its condition too, else it reads the
    // whole table (for every event received).
    auto q = db_.query(
        "SELECT 1 FROM events WHERE module = ?1 AND type = ?2 AND server_id = ?3 "
        "AND server_id <> '' LIMIT 1");
    q.bindText(1, module).bind(2, type).bindText(3, serverId);
    return q.step();
}

bool HistoryStore::isDuplicate(std::string_view module, int type, std::string_view serverId) const {
    // This lock leaves the held events held, so a check made for every received event does not end
    // the group commit.
    auto lock = db_.lockKeepingHeld();
    return isDuplicateLocked(module, type, serverId);
}

std::optional<StoredEvent> HistoryStore::insert(MEVENT id, MCONTACT contact, int type,
                                                const EventRecord& record, const FileRecord* file) {
    auto lock = db_.lockKeepingHeld();
    // Deleting a contact also takes the database lock, so it cannot slip in
    // between this check and the insert.
    std::string_view module = contacts_.module(contact);
    // A 0 id means reserveId ran out; an empty module means the contact is gone.
    if (id == 0 || module.empty() || isDuplicateLocked(module, type, record.serverId)) {
        return std::nullopt;
    }
    StoredEvent stored{id, contact, std::string(module), type, record, std::nullopt};
    if (file != nullptr) {
        // Only these four fields are copied, so the stored event carries no privateData.
        FileRecord copy;  // privateData stays with the caller
        copy.fileName = file->fileName;
        copy.description = file->description;
        copy.address = file->address;
        copy.unicode = file->unicode;
        stored.file = std::move(copy);
    }
    // A full hold, or a disk known to fail, writes at once: in the second
    // case this event's refusal reaches the protocol that stores it.
    const bool now = held_.size() + 1 >= kMaxHeld || db_.health().failing();
    // Held first so that flushHeldLocked writes this event together with the others.
    held_.push_back(stored);
    if (!stored.record.serverId.empty())
        heldIds_.emplace(stored.module, type, stored.record.serverId);
    if (now) {
        try {
            // On refusal only this event is taken back, id and all, before rethrowing; events
            // already told stored stay held for the next write.
            db_.flushHeldLocked();
        } catch (const DbError&) {
            // Refused: this event goes, those told stored before stay held.
            if (!stored.record.serverId.empty())
                heldIds_.erase(HeldId{stored.module, type, stored.record.serverId});
            held_.pop_back();
            throw;
        }
    }
    return stored;
}

void HistoryStore::flush() {
    // Taking the plain lock is what writes the held events; the lock is dropped at once.
    auto lock = db_.lock();
}

void HistoryStore::writeHeldLocked() {
    // last ends as the largest id in the batch, whatever order the ids were held in.
    MEVENT last = 0;
    for (const StoredEvent& event : held_) {
        writeLocked(event);
        last = std::max(last, event.id);
    }
    // A batch large enough to be worth a segment of the index of its own.
    pendingIndexedUpTo_ = last - indexedUpTo_ >= kIndexBatch
                              ? catchUpSearchIndexLocked(db_, indexedUpTo_)
                              : indexedUpTo_;
}

void HistoryStore::heldWrittenLocked() {
    // Called after the commit, so the mark moves only when the indexed rows are on disk; max keeps
    // it from moving back.
    held_.clear();
    heldIds_.clear();
    indexedUpTo_ = std::max(indexedUpTo_, pendingIndexedUpTo_);
}

void HistoryStore::catchUpSearchIndex() {
    auto lock = db_.lock();
    // The mark changes only after commit, so a DbError leaves it where it was and the next call
    // tries again.
    Transaction transaction(db_);
    const int64_t upTo = catchUpSearchIndexLocked(db_, indexedUpTo_);
    transaction.commit();
    indexedUpTo_ = upTo;
}

void HistoryStore::writeLocked(const StoredEvent& event) {
    const EventRecord& record = event.record;
    // The text is bound as a blob, so its bytes are stored as given.
    db_.query(
           "INSERT INTO events(id, module, contact, type, timestamp, flags, text, server_id, "
           "user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(1, event.id)
        .bindText(2, event.module)
        .bind(3, event.contact)
        .bind(4, event.type)
        .bind(5, record.timestamp)
        .bind(6, record.flags)
        .bindBlob(7, record.text)
        .bindText(8, record.serverId)
        .bindText(9, record.userId)
        .run();
    if (event.file) {
        const FileRecord& file = *event.file;
        db_.query(
               "INSERT INTO event_files(event, file_name, description, address, is_unicode) "
               "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, event.id)
            .bindBlob(2, file.fileName)
            .bindBlob(3, file.description)
            .bindBlob(4, file.address)
            .bind(5, file.unicode ? 1 : 0)
            .run();
    }
    // The mark says the index is complete up to it, so an event stored below it (a reserved id 90
    // stored after the mark reached 100) is indexed here on its own.
    if (event.id <= indexedUpTo_)
        indexLateEventLocked(db_, event.id);
}

MEVENT HistoryStore::findHeldLocked(std::string_view module, std::optional<int> type,
                                    std::string_view serverId) const {
    // At most kMaxHeld events are scanned; without a type any type matches, and the first held
    // match wins.
    for (const StoredEvent& event : held_) {
        if (event.module == module && event.record.serverId == serverId &&
            (!type || event.type == *type))
            return event.id;
    }
    return 0;
}

MEVENT HistoryStore::findByServerId(std::string_view module, std::string_view serverId) const {
    if (serverId.empty())
        return 0;
    auto lock = db_.lockForReading();
    // Only while the disk refuses them: held events are told stored.
    if (MEVENT held = findHeldLocked(module, std::nullopt, serverId))
        return held;
    auto q = db_.query(
        "SELECT id FROM events WHERE module = ?1 AND server_id = ?2 "
        "AND server_id <> '' ORDER BY id LIMIT 1");
    q.bindText(1, module).bindText(2, serverId);
    return q.step() ? static_cast<MEVENT>(q.integer(0)) : 0;
}

MEVENT HistoryStore::findByServerId(std::string_view module, int type,
                                    std::string_view serverId) const {
    if (serverId.empty())
        return 0;
    auto lock = db_.lockForReading();
    if (MEVENT held = findHeldLocked(module, type, serverId))
        return held;
    auto q = db_.query(
        "SELECT id FROM events WHERE module = ?1 AND type = ?2 AND server_id = ?3 "
        "AND server_id <> '' "
        "ORDER BY id LIMIT 1");
    q.bindText(1, module).bind(2, type).bindText(3, serverId);
    return q.step() ? static_cast<MEVENT>(q.integer(0)) : 0;
}

std::vector<StoredEvent> HistoryStore::select(std::string_view where, int64_t key) const {
    auto lock = db_.lockForReading();
    // where is appended to kSelectEvents and must use ?1 for key.
    auto q = db_.query(std::string(kSelectEvents) + std::string(where));
    q.bind(1, key);
    std::vector<StoredEvent> events;
    while (q.step())
        events.push_back(rowToEvent(q));
    return events;
}

std::optional<StoredEvent> HistoryStore::read(MEVENT event) const {
    auto events = select("WHERE e.id = ?1", event);
    if (events.empty())
        return std::nullopt;
    return std::move(events.front());
}

std::vector<StoredEvent> HistoryStore::contactEvents(MCONTACT contact) const {
    // Events with the same timestamp keep their storing order through the id.
    return select("WHERE e.contact = ?1 ORDER BY e.timestamp, e.id", contact);
}

bool HistoryStore::setServerId(MEVENT event, std::string_view serverId) {
    auto lock = db_.lock();
    std::string module, current;
    int type = 0;
    {
        auto q = db_.query("SELECT module, type, server_id FROM events WHERE id = ?1");
        q.bind(1, event);
        if (!q.step())
            return false;
        module = q.text(0);
        type = static_cast<int>(q.integer(1));
        current = q.text(2);
    }
    // Needed before the duplicate check, which would otherwise find this very event and refuse.
    if (current == serverId)
        return true;
    // An empty serverId is never a duplicate, so clearing an id always succeeds for an existing
    // event.
    if (isDuplicateLocked(module, type, serverId))
        return false;
    db_.query("UPDATE events SET server_id = ?2 WHERE id = ?1")
        .bind(1, event)
        .bindText(2, serverId)
        .run();
    return true;
}

std::size_t HistoryStore::unreadCount(MCONTACT contact) const {
    auto lock = db_.lockForReading();
    auto q = db_.query("SELECT COUNT(*) FROM events WHERE contact = ?1 AND (flags & ?2) = 0");
    q.bind(1, contact).bind(2, kEventFlagSent | kEventFlagRead | kEventFlagNotice);
    return q.step() ? static_cast<std::size_t>(q.integer(0)) : 0;
}

void HistoryStore::markRead(const std::vector<MEVENT>& events) {
    auto lock = db_.lock();
    Transaction transaction(db_);
    for (MEVENT event : events) {
        // Events already read and ids with no event match no row, so they are left as they are.
        db_.query("UPDATE events SET flags = flags | ?2 WHERE id = ?1 AND (flags & ?2) = 0")
            .bind(1, event)
            .bind(2, kEventFlagRead)
            .run();
    }
    transaction.commit();
}

bool HistoryStore::eventExistsLocked(MEVENT event) const {
    auto q = db_.query("SELECT 1 FROM events WHERE id = ?1");
    q.bind(1, event);
    return q.step();
}

bool HistoryStore::setValue(MEVENT event, std::string_view name, uint32_t value) {
    auto lock = db_.lock();
    // Without this check a value could be stored for an event that does not exist.
    if (!eventExistsLocked(event))
        return false;
    // A second value under the same name replaces the first.
    db_.query(
           "INSERT INTO event_values(event, name, value) VALUES (?1, ?2, ?3) "
           "ON CONFLICT(event, name) DO UPDATE SET value = excluded.value")
        .bind(1, event)
        .bindText(2, name)
        .bind(3, value)
        .run();
    return true;
}

std::optional<uint32_t> HistoryStore::value(MEVENT event, std::string_view name) const {
    auto lock = db_.lockForReading();
    auto q = db_.query("SELECT value FROM event_values WHERE event = ?1 AND name = ?2");
    q.bind(1, event).bindText(2, name);
    if (!q.step())
        return std::nullopt;
    return static_cast<uint32_t>(q.integer(0));
}

}  // namespace runtime::store
