// The message history of a profile on SQLite (no cache: history is read far
// less often than settings, and mostly by contact).
//
// A non-empty server id appears at most once per (module, event type): a
// message's text event and its photo's file event share one id, and any
// further event with the same id and type is refused. A unique index backs
// the rule, so it holds even for two writers racing.
//
// Event ids come from reserveId() and never repeat, so that a receiving
// protocol can be told an event's id before the event is stored.
//
// Group commit: a transaction per event would cost most of a delivery (its
// writes and locks), so inserted events are held in memory and written
// together, in one transaction, as soon as anyone else takes the database
// (Database::HeldWrites): the receive mark the protocol writes after a batch,
// any other write or read, the close of the profile, or a full hold. An event
// is thus on disk before any later write is; a crash can lose only events
// whose mark never moved past them, which the protocol fetches again. While
// the disk is failing, events are written at once, so that each refusal is
// told to the protocol that stores it.
//
// Thread safety: all members may be called from any thread; each takes the
// database lock for its SQLite work and calls nothing outside the store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/history.h"
#include "host/types.h"
#include "runtime/store/contact_store.h"
#include "runtime/store/database.h"

namespace runtime::store {

class HistoryStore : private Database::HeldWrites {
  public:
    // Events held at most before they are written anyway.
    static constexpr std::size_t kMaxHeld = 512;
    // Events stored but not yet in the search index at most, before the
    // write of held events indexes them too.
    static constexpr int64_t kIndexBatch = 1000;

    HistoryStore(Database& db, const ContactStore& contacts);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Reads where ids continue; called once, before any other use.
    void load();

    // A fresh event id, 0 when the id space is exhausted.
    MEVENT reserveId();
    bool isDuplicate(std::string_view module, int type, std::string_view serverId) const;
    // Stores the event under a reserved id. Nothing (and nothing stored) when
    // the contact no longer exists or the server id is a duplicate. Throws
    // DbError when the event cannot be stored.
    std::optional<StoredEvent> insert(MEVENT id, MCONTACT contact, int type,
                                      const EventRecord& record, const FileRecord* file);
    // Writes the held events now. Throws DbError (and then keeps them).
    void flush();
    // Brings the search index up to every event stored (search_index.h).
    // Throws DbError.
    void catchUpSearchIndex();

    MEVENT findByServerId(std::string_view module, std::string_view serverId) const;
    MEVENT findByServerId(std::string_view module, int type, std::string_view serverId) const;
    std::optional<StoredEvent> read(MEVENT event) const;
    // In time order, then id order.
    std::vector<StoredEvent> contactEvents(MCONTACT contact) const;
    // False when the event does not exist or another event of its module and
    // type already has that server id.
    bool setServerId(MEVENT event, std::string_view serverId);
    // The contact's events from others (no kEventFlagSent) without kEventFlagRead,
    // notices (kEventFlagNotice) left out.
    std::size_t unreadCount(MCONTACT contact) const;
    // Sets kEventFlagRead on the events, in one transaction; ids that name
    // no event are skipped.
    void markRead(const std::vector<MEVENT>& events);

    // False when the event does not exist.
    bool setValue(MEVENT event, std::string_view name, uint32_t value);
    std::optional<uint32_t> value(MEVENT event, std::string_view name) const;

  private:
    using HeldId = std::tuple<std::string, int, std::string>;  // module, type, server id

    bool holdsAny() const override { return !held_.empty(); }
    void writeHeldLocked() override;
    void heldWrittenLocked() override;
    MEVENT findHeldLocked(std::string_view module, std::optional<int> type,
                          std::string_view serverId) const;
    void writeLocked(const StoredEvent& event);
    std::vector<StoredEvent> select(std::string_view where, int64_t key) const;
    bool eventExistsLocked(MEVENT event) const;
    bool isDuplicateLocked(std::string_view module, int type, std::string_view serverId) const;

    Database& db_;
    const ContactStore& contacts_;
    std::atomic<uint64_t> nextId_{1};
    // Under the database lock: events not yet written, and their server ids.
    std::vector<StoredEvent> held_;
    std::set<HeldId, std::less<>> heldIds_;
    // Under the database lock: the search index is complete up to this id;
    // the mark a held write's transaction moves it to, once committed.
    int64_t indexedUpTo_ = 0;
    int64_t pendingIndexedUpTo_ = 0;
};

}  // namespace runtime::store
