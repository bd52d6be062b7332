// Taking a whole conversation out of the profile into a file, for any face:
// plain text (one event as the face's history shows it) or JSON lines (one
// object per event, for programs).
//
// The conversation is read a page at a time from the start of its index, so
// a conversation of any length takes the memory of one page. The file is
// written beside the one asked for under a hidden temporary name, synced,
// then renamed into place: a reader never sees half a file, and a failure
// (no folder, no permission, a full disk) leaves nothing behind, neither the
// temporary file nor a changed target. The file is readable by its owner
// alone (0600): a history is private.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/room_directory.h"
#include "host/history.h"
#include "host/json.h"
#include "host/types.h"

namespace app {

enum class ExportFormat {
    Text,       // the lines of the face's history
    JsonLines,  // one JSON object per line
};

// How the plain text shows one event, without a line end (a message of
// several lines may hold line ends). The face's own history formatting.
using ExportLine = std::function<std::string(const StoredEvent&)>;

struct ExportRequest {
    MCONTACT contact = 0;
    std::filesystem::path file;  // where the conversation goes
    ExportFormat format = ExportFormat::Text;
    ExportLine textLine;  // for ExportFormat::Text
    // The user agreed to replace a file already there; without it an
    // existing file (one made meanwhile too) is never touched.
    bool replace = false;
    std::size_t pageSize = 500;  // events read at a time
};

struct ExportResult {
    std::size_t events = 0;  // written
    std::string error;       // for the user; empty when the file is in place
};

// Fails, leaving nothing, also when the history gives fewer events than it
// counted at the start (a database that failed half way).
ExportResult exportConversation(const ExportRequest& request);

// Who wrote the events of one conversation, for the JSON records: worked out
// once per export, not per event.
class ExportAuthors {
  public:
    explicit ExportAuthors(MCONTACT contact);
    struct Author {
        std::string id;  // the service's user id; empty when unknown
        std::string name;
    };
    Author of(const StoredEvent& event) const;

  private:
    std::optional<RoomView> room_;  // when the conversation is a room's
    std::string uid_;
    std::string name_;
    mutable std::map<std::pair<std::string, bool>, std::string> roomAuthors_;  // by id, own
};

// One event as the JSON record of the JSON lines format: "event" (its
// number here), "time" (ISO 8601, UTC) and "timestamp" (seconds since the
// epoch), "kind" (message, photo or notice), "own", "author_id" and
// "author_name", "text" (messages and notices) or "photo" and "caption"
// (photos: the file's name and its caption), and "server_id" (null when the
// service gave none). Texts are carried as they were received; the JSON
// escapes every control character and quote.
JsonNode exportRecord(const StoredEvent& event, const ExportAuthors& authors);

// "2026-12-16T14:02:09Z"
std::string isoTimeUtc(uint32_t seconds);

// A file name for the conversation's export in the current folder, from its
// name: blanks become "_", folder separators, control characters and the
// like "_" too, no leading dot or dash; "conversation" when nothing is left.
// Ends in ".txt" or ".jsonl".
std::string exportFileName(std::string_view conversationName, ExportFormat format);

// Where "export <conversation> [wanted]" writes: without wanted, the default
// name in the current folder; a wanted path that ends in "/" or names a
// folder: the default name in it; any other: that file. wanted has its "~"
// expanded already. The path is absolute.
struct ExportTarget {
    std::filesystem::path file;
    std::string error;  // set when there is no such place
};
ExportTarget exportTarget(std::string_view wanted, const std::string& defaultName);

}  // namespace app
