// The outbox as it is kept in the profile folder: a first line naming the
// format, then one line per message, each a JSON object of texts. One line a
// message means a damaged line costs that message only; the others are read.
// Files of the first format (texts only) are read as they are; every file is
// written in the current one, whose photo entries (a "photo" and a "caption"
// where a text has "text") an older veltrana refuses as damaged lines,
// keeping a copy, rather than sending their captions as texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace app {

// A message that could not be sent, kept until it is sent again or shows up
// on the service after all.
struct OutboxEntry {
    int number = 0;  // what 'resend' names it by; unique in the outbox
    std::string module;
    MCONTACT contact = 0;
    std::string text;   // UTF-8, as typed; a photo's caption
    uint32_t time = 0;  // when it was sent, seconds since the epoch
    std::string reason;
    // The service gave no answer: it may have the message even so. An entry
    // handed over again is kept so until its outcome is known, so that a
    // crash meanwhile never sends it twice nor loses it.
    bool unanswered = false;
    std::string photo;  // a photo's file (absolute path); empty for a text
    // Handed over again in this run and its outcome not known yet; never
    // kept in the file (read back, such an entry is unanswered).
    bool sending = false;

    bool isPhoto() const { return !photo.empty(); }

    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

inline constexpr std::string_view kOutboxFileHeader = "veltrana outbox 2";
// The first format: text entries only, read as they are.
inline constexpr std::string_view kOutboxFileHeaderTextsOnly = "veltrana outbox 1";

std::string formatOutboxFile(const std::vector<OutboxEntry>& entries);

struct OutboxFileContents {
    std::vector<OutboxEntry> entries;   // every readable line, in file order
    std::vector<std::string> problems;  // "line 3: ..." for each line that is not
};
OutboxFileContents parseOutboxFile(std::string_view text);

// Replaces the file with text as a whole or not at all: a temporary file
// beside it, synced, then renamed over it (mode 0600). The error in words,
// empty on success.
std::string writeFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace app
