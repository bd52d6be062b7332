// One SQLite connection with its prepared statements.
//
// Thread safety: a Database is used by one thread at a time. Every caller
// holds the guard that lock() returns for the whole time it uses the
// connection, its statements or a Transaction; that mutex is what serialises
// all SQLite work of a profile (and all writes, so callers also use it to
// order cache updates after their writes).
//
// Held writes: holders (the history's received events, the contacts' and
// their settings' writes) may keep writes back in memory, so that many reach
// the file in one transaction. Whoever takes the connection next gets it only
// after they are written, so no later write (a receive mark, a setting, a
// contact) can reach the file before them.
//
// Errors: every failing SQLite call throws DbError carrying SQLite's code and
// message. The store's public functions catch it at their boundary. A write
// that reaches the file is noted in health(), so that a spell of failing
// writes (full disk, I/O error) is known to be over.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/write_health.h"

namespace runtime::store {

class Database;

class DbError : public std::runtime_error {
  public:
    DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// A prepared statement in use: bind, step, read columns. Resets the statement
// (and clears its bindings) when it goes out of scope, so the cached
// statement is ready for the next caller.
class Query {
  public:
    Query(sqlite3_stmt* statement, Database& db) : statement_(statement), db_(db) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    Query& bind(int index, int64_t value);
    Query& bindText(int index, std::string_view text);
    Query& bindBlob(int index, std::string_view bytes);

    // True when a row is available, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int64_t integer(int column) const;
    std::string text(int column) const;  // also reads blobs, byte for byte
    bool isNull(int column) const;

  private:
    void check(int rc) const;

    sqlite3_stmt* statement_;
    Database& db_;
};

class Database {
  public:
    // Opens an existing database file, or creates it when create is true.
    // Throws DbError.
    static std::unique_ptr<Database> openFile(const std::filesystem::path& file, bool create);
    // A private database in memory.
    static std::unique_ptr<Database> openMemory();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Writes kept back in memory by one part of the store. Every holder's
    // writes reach the file together, in one transaction, in the order the
    // holders were added (contacts before the events that name them).
    class HeldWrites {
      public:
        // Called with the connection's lock held.
        virtual bool holdsAny() const = 0;
        // Writes what is held inside the caller's transaction; throws DbError.
        virtual void writeHeldLocked() = 0;
        // The transaction committed: forget what was written.
        virtual void heldWrittenLocked() = 0;

      protected:
        ~HeldWrites() = default;
    };
    // Added before the connection is shared, removed before the holder dies.
    void addHeldWrites(HeldWrites* holder);
    void removeHeldWrites(HeldWrites* holder);
    // Writes every holder's held writes in one transaction. Throws DbError
    // and then keeps all of them. Called with the connection's lock held.
    void flushHeldLocked();
    // Whether a holder other than `self` holds writes (under the lock).
    bool holdsAnyBesides(const HeldWrites* self) const;

    // The connection, held writes written first. Throws DbError when they
    // cannot be, so that nothing else is written after them.
    [[nodiscard]] std::unique_lock<std::mutex> lock();
    // The connection for reading: held writes are written if they can be;
    // if not, they stay held and the reader sees the file without them.
    [[nodiscard]] std::unique_lock<std::mutex> lockForReading();
    // The connection as it is: for the holder itself.
    [[nodiscard]] std::unique_lock<std::mutex> lockKeepingHeld() {
        return std::unique_lock(mutex_);
    }

    // The cached statement for sql, prepared on first use. One Query per
    // statement text may be alive at a time.
    Query query(std::string_view sql);
    // Runs one or more statements without results (schema, pragmas).
    void exec(const char* sql);
    int64_t lastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    bool isReadOnly() const;
    sqlite3* handle() const { return db_.get(); }

    WriteHealth& health() { return health_; }
    // Commits that reached the file so far (transactions and single writes).
    uint64_t commits() const { return commits_; }
    // Called once changes were committed to the file: ends a spell of failing
    // writes, and logs that it ended.
    void noteWritten();

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    explicit Database(sqlite3* db) : db_(db) {}
    static std::unique_ptr<Database> open(const std::string& name, int flags);

    std::mutex mutex_;
    std::vector<HeldWrites*> holders_;
    uint64_t commits_ = 0;  // under mutex_
    WriteHealth health_;
    // Statements are finalised before the connection closes (member order).
    std::unique_ptr<sqlite3, Closer> db_;
    std::map<std::string, std::unique_ptr<sqlite3_stmt, Finalizer>, std::less<>> statements_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless commit() was reached.
// The caller holds the database lock.
class Transaction {
  public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Database& db_;
    int64_t changesBefore_ = 0;
    bool done_ = false;
};

}  // namespace runtime::store
