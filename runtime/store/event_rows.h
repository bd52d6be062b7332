// Reading events from their rows: the one column list and its mapping.
#pragma once

#include <string_view>
#include <utility>

#include "host/history.h"
#include "runtime/store/database.h"

namespace runtime::store {

// Columns 0-13 of an event with its file record (NULLs when it has none);
// append WHERE and ORDER BY with the table aliases e and f.
inline constexpr std::string_view kSelectEvents =
    "SELECT e.id, e.contact, e.module, e.type, e.timestamp, e.flags, e.text, e.server_id, "
    "e.user_id, f.event, f.file_name, f.description, f.address, f.is_unicode "
    "FROM events e LEFT JOIN event_files f ON f.event = e.id ";

inline StoredEvent rowToEvent(const Query& q) {
    StoredEvent event;
    event.id = static_cast<MEVENT>(q.integer(0));
    event.contact = static_cast<MCONTACT>(q.integer(1));
    event.module = q.text(2);
    event.type = static_cast<int>(q.integer(3));
    event.record.timestamp = static_cast<uint32_t>(q.integer(4));
    event.record.flags = static_cast<uint32_t>(q.integer(5));
    event.record.text = q.text(6);
    event.record.serverId = q.text(7);
    event.record.userId = q.text(8);
    if (!q.isNull(9)) {
        FileRecord file;
        file.fileName = q.text(10);
        file.description = q.text(11);
        file.address = q.text(12);
        file.unicode = q.integer(13) != 0;
        event.file = std::move(file);
    }
    return event;
}

}  // namespace runtime::store
