/*
 * Wraps one SQLite connection. Database opens it, caches prepared statements by their SQL text and
 * hands them out as Query objects that bind, step and reset them; each failing call becomes a
 * DbError through fail. A write that reaches the file calls noteWritten, from Query::step for a
 * single statement outside a transaction and from Transaction::commit otherwise, which counts
 * commits and ends a spell of failing writes. Registered holders' writes are written in one
 * transaction by flushHeldLocked, which lock() runs before handing over the connection and
 * lockForReading runs while ignoring its failure.
 */
#include "runtime/store/database.h"

#include <algorithm>

#include "runtime/log/log.h"

namespace runtime::store {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
    std::string message = sqlite3_errstr(rc);
    if (db != nullptr) {
        const char* detail = sqlite3_errmsg(db);
        // The connection's message is appended only when it adds to the code's own text.
        if (detail != nullptr && message != detail)
            message += std::string(": ") + detail;
    }
    throw DbError(rc, message);
}

}  // namespace

Query::~Query() {
    // Reset and cleared so the cached statement is ready for the next caller, without old
    // bindings.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void Query::check(int rc) const {
    if (rc != SQLITE_OK)
        fail(sqlite3_db_handle(statement_), rc);
}

Query& Query::bind(int index, int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Query& Query::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

Query& Query::bindBlob(int index, std::string_view bytes) {
    // A zero-length blob still must not read as NULL.
    static const char kEmpty = 0;
    check(sqlite3_bind_blob64(statement_, index, bytes.empty() ? &kEmpty : bytes.data(),
                              bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

bool Query::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // Outside a transaction a statement that changed rows has committed.
        sqlite3* db = sqlite3_db_handle(statement_);
        // Only autocommit writes count here; inside a transaction, commit notes the write.
        if (!sqlite3_stmt_readonly(statement_) && sqlite3_get_autocommit(db) != 0 &&
            sqlite3_changes64(db) > 0) {
            db_.noteWritten();
        }
        return false;
    }
    fail(sqlite3_db_handle(statement_), rc);
}

void Query::run() {
    while (step()) {
    }
}

int64_t Query::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Query::text(int column) const {
    // Reading the column as a blob returns text byte for byte; NULL and empty both give an empty
    // string.
    const void* data = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::unique_ptr<Database> Database::open(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    // Our own mutex serialises the connection, so SQLite's is not needed.
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is checked, so a connection handle returned by a failed open is still closed
    // when fail throws.
    std::unique_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK)
        fail(raw, rc);
    // Extended codes let DbError tell apart, e.g., the kinds of I/O error.
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

std::unique_ptr<Database> Database::openFile(const std::filesystem::path& file, bool create) {
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    return open(file.string(), flags);
}

std::unique_ptr<Database> Database::openMemory() {
    return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
}

Database::~Database() = default;

std::unique_lock<std::mutex> Database::lock() {
    std::unique_lock guard(mutex_);
    // If this throws, the guard unlocks during unwinding and the caller gets the exception without
    // the connection.
    flushHeldLocked();
    return guard;
}

std::unique_lock<std::mutex> Database::lockForReading() {
    std::unique_lock guard(mutex_);
    try {
        flushHeldLocked();
    } catch (const DbError&) {
        // Kept for the next user of the connection; a writer is told.
    }
    return guard;
}

void Database::addHeldWrites(HeldWrites* holder) {
    holders_.push_back(holder);
}

void Database::removeHeldWrites(HeldWrites* holder) {
    std::erase(holders_, holder);
}

void Database::flushHeldLocked() {
    // Nothing held: no transaction is begun.
    if (std::none_of(holders_.begin(), holders_.end(),
                     [](const HeldWrites* h) { return h->holdsAny(); }))
        return;
    // If any holder throws, the transaction rolls back and no holder is cleared, so every write
    // stays held.
    Transaction transaction(*this);
    for (HeldWrites* holder : holders_) {
        if (holder->holdsAny())
            holder->writeHeldLocked();
    }
    transaction.commit();
    // Cleared only after the commit succeeded.
    for (HeldWrites* holder : holders_)
        holder->heldWrittenLocked();
}

bool Database::holdsAnyBesides(const HeldWrites* self) const {
    return std::any_of(holders_.begin(), holders_.end(),
                       [&](const HeldWrites* h) { return h != self && h->holdsAny(); });
}

Query Database::query(std::string_view sql) {
    // std::less<> lets a string_view find the entry without building a string.
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK)
            fail(db_.get(), rc);
        it = statements_.emplace(std::string(sql), raw).first;
    }
    // The Query uses the cached statement itself, hence one live Query per text.
    return Query(it->second.get(), *this);
}

void Database::exec(const char* sql) {
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(db_.get(), rc);
}

int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_.get());
}

int64_t Database::changes() const {
    return sqlite3_changes64(db_.get());
}

void Database::noteWritten() {
    ++commits_;
    // noteSuccess reports how many changes were lost during a failing spell; the end of the spell
    // is logged once.
    if (uint64_t lost = health_.noteSuccess(); lost > 0) {
        runtime::log::write("store", "the profile can be written again; " + std::to_string(lost) +
                                         " change(s) could not be saved meanwhile");
    }
}

bool Database::isReadOnly() const {
    return sqlite3_db_readonly(db_.get(), "main") == 1;
}

Transaction::Transaction(Database& db)
    : db_(db), changesBefore_(sqlite3_total_changes64(db.handle())) {
    // IMMEDIATE takes the write lock at once rather than at the first write.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
    // A transaction that changed no rows is not counted as a commit.
    if (sqlite3_total_changes64(db_.handle()) > changesBefore_)
        db_.noteWritten();
}

}  // namespace runtime::store
