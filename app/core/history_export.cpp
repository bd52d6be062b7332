/*
 * Exports one conversation's stored events into a file, either as text lines supplied by the
 * caller or as JSON records built by exportRecord. exportConversation writes pages of history into
 * a TemporaryFile that sits beside the target. It checks that at least as many events were read as
 * were counted at the start, then syncs the file and renames it into place; on any failure, the
 * TemporaryFile destructor removes the temporary name. ExportAuthors works out the authors once
 * and caches room authors across the whole export. exportFileName and exportTarget work out where
 * the file goes before an export is requested.
 */
#include "app/core/history_export.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "app/core/contact_directory.h"
#include "app/core/download_target.h"
#include "app/core/json_values.h"
#include "app/core/room_directory.h"
#include "runtime/store/history_pages.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Field builders: each one names a node so that it can be appended to an object.
JsonNode member(std::string_view name, JsonNode value) {
    value.setName(name);
    return value;
}
JsonNode text(std::string_view name, std::string_view value) {
    return member(name, JsonNode::makeString(value));
}
JsonNode number(std::string_view name, int64_t value) {
    return member(name, jsonNumber(value));
}
JsonNode truth(std::string_view name, bool value) {
    return member(name, jsonBool(value));
}
// A string, or null when empty.
JsonNode textOrNull(std::string_view name, std::string_view value) {
    // An empty value becomes JSON null, not "".
    return value.empty() ? member(name, JsonNode()) : text(name, value);
}

// Reads errno at the moment it is called, so call it right after the failing system call.
std::string withErrno(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The temporary file the export is written to, removed unless it was put in
// place.
class TemporaryFile {
  public:
    // Creates it in `folder`, named after `target`; check error() after.
    TemporaryFile(const fs::path& folder, const fs::path& target) {
        // For folder /home/u and target notes.jsonl, this gives
        // "/home/u/.notes.jsonl.export-XXXXXX"; mkostemp overwrites the X's in the buffer with the
        // name it created.
        std::string pattern = (folder / ("." + target.filename().string() + ".export-XXXXXX"));
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno == ENOENT    ? "there is no folder " + folder.string()
                     : errno == ENOTDIR ? folder.string() + " is not a folder"
                                        : withErrno("cannot create a file in " + folder.string());
            return;
        }
        // Set only once a file exists, so the destructor never unlinks a name it did not create.
        path_ = pattern;
        // mkostemp makes it 0600 already; a umask can only take away.
        if (::fchmod(fd_, 0600) != 0)
            error_ = withErrno("cannot set the mode of " + path_.string());
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& error() const { return error_; }

    bool write(std::string_view bytes, const fs::path& target) {
        while (!bytes.empty()) {
            // A short write leaves the rest in bytes for the next pass; EINTR is retried, and 0
            // counts as a failure so the loop cannot spin.
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = withErrno("cannot write " + target.string());
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Syncs, closes and renames it to target: over a file there only when
    // `replace`. The temporary file is gone afterwards either way.
    bool putInPlace(const fs::path& target, bool replace) {
        // The data must reach the disk before the name appears; otherwise a crash could leave an
        // empty or partial file under the target name.
        if (::fsync(fd_) != 0) {
            error_ = withErrno("cannot write " + target.string());
            return false;
        }
        // A late write error shows at close.
        if (::close(std::exchange(fd_, -1)) != 0) {
            error_ = withErrno("cannot write " + target.string());
            return false;
        }
        // rename replaces atomically; RENAME_NOREPLACE makes it fail with EEXIST instead.
        int moved = replace ? ::rename(path_.c_str(), target.c_str())
                            : ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(),
                                          RENAME_NOREPLACE);
        bool linked = false;
        if (moved != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a link never replaces either.
            moved = ::link(path_.c_str(), target.c_str());
            // After a link, the temporary name is a second name for the same file, so path_ is
            // kept for the destructor to unlink.
            linked = moved == 0;
        }
        if (moved != 0) {
            error_ = errno == EEXIST
                         ? target.string() + " exists already; it was left as it is"
                         : withErrno("cannot put the file in place as " + target.string());
            return false;
        }
        if (!linked)
            path_.clear();  // the destructor removes the temporary name of a link
        return true;
    }

  private:
    // -1 means there is nothing to close; an empty path_ means there is nothing to remove.
    int fd_ = -1;
    fs::path path_;
    std::string error_;
};

// The rename is kept across a crash once the folder is on disk too.
void syncFolder(const fs::path& folder) {
    // Failures are ignored here, because the file is already in place by now.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ExportAuthors::ExportAuthors(MCONTACT contact) {
    ContactView view = viewContact(contact);
    if (view.room)
        room_ = viewRoom(contact);
    uid_ = view.uid;
    name_ = view.name;
}

// In a room, each (user id, own) pair asks roomAuthor once and then comes from the mutable cache,
// even though this method is const. Outside a room, own events are "me" and all others belong to
// the contact.
ExportAuthors::Author ExportAuthors::of(const StoredEvent& event) const {
    const bool mine = (event.record.flags & kEventFlagSent) != 0;
    if (room_) {
        auto [known, added] = roomAuthors_.try_emplace({event.record.userId, mine});
        if (added)
            known->second = roomAuthor(*room_, event.record.userId, mine);
        return {event.record.userId, known->second};
    }
    if (mine)
        return {event.record.userId, "me"};
    return {uid_, name_};
}

// For example, 0 gives "1970-01-01T00:00:00Z": 20 characters, which fits the 32-byte buffer.
std::string isoTimeUtc(uint32_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return out;
}

JsonNode exportRecord(const StoredEvent& event, const ExportAuthors& authors) {
    const bool notice = (event.record.flags & kEventFlagNotice) != 0;
    const bool photo = event.type == kEventTypeFile;
    JsonNode object = JsonNode::makeObject();
    object.append(number("event", event.id));
    object.append(text("time", isoTimeUtc(event.record.timestamp)));
    object.append(number("timestamp", event.record.timestamp));
    // The notice flag wins over the file type.
    object.append(text("kind", notice ? "notice" : photo ? "photo" : "message"));
    object.append(truth("own", (event.record.flags & kEventFlagSent) != 0));
    if (notice) {
        // The messenger's own words: nobody wrote them.
        object.append(member("author_id", JsonNode()));
        object.append(member("author_name", JsonNode()));
    } else {
        ExportAuthors::Author author = authors.of(event);
        object.append(textOrNull("author_id", author.id));
        object.append(text("author_name", author.name));
    }
    if (photo) {
        // A photo without file details gets empty strings, not null.
        object.append(text("photo", event.file ? event.file->fileName : std::string()));
        object.append(text("caption", event.file ? event.file->description : std::string()));
    } else {
        object.append(text("text", event.record.text));
    }
    object.append(textOrNull("server_id", event.record.serverId));
    return object;
}

// For " -a b.", the loop gives "_-a_b." and the first trim gives "a_b."; if safeFileName keeps
// that as it is, the trailing dot is dropped and the result is "a_b.txt".
std::string exportFileName(std::string_view conversationName, ExportFormat format) {
    std::string name;
    for (std::size_t pos = 0; pos < conversationName.size();) {
        // The replacement character stands for what the display dropped.
        if (conversationName.substr(pos).starts_with("\xEF\xBF\xBD")) {
            name += '_';
            // The replacement character takes three bytes in UTF-8.
            pos += 3;
            continue;
        }
        const char c = conversationName[pos++];
        name += c == ' ' || c == '\t' ? '_' : c;
    }
    // What is left after the marks that may not lead: a file named "-x"
    // reads as an option to every tool, ".x" is hidden.
    auto trimmed = [](std::string text) {
        const auto start = text.find_first_not_of(".-_");
        return start == std::string::npos ? std::string() : text.substr(start);
    };
    name = trimmed(std::move(name));
    // Trimmed again so that a leading mark in the cleaned name is still removed.
    if (!name.empty())
        name = trimmed(safeFileName(name));
    while (!name.empty() && (name.back() == '_' || name.back() == '.'))
        name.pop_back();
    if (name.empty())
        name = "conversation";
    return name + (format == ExportFormat::JsonLines ? ".jsonl" : ".txt");
}

ExportTarget exportTarget(std::string_view wanted, const std::string& defaultName) {
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    if (failed)
        return {{}, "cannot tell the current folder: " + failed.message()};
    if (wanted.empty())
        return {here / defaultName, {}};
    // Joining an absolute wanted path discards here; lexically_normal resolves "." and ".."
    // without touching the disk.
    fs::path path = (here / fs::path(std::string(wanted))).lexically_normal();
    // An error from is_directory counts as "not a folder". For example, with here /h, "out/"
    // normalises to "/h/out/", which has no filename, so it becomes /h/out/defaultName.
    if (wanted.back() == '/' || fs::is_directory(path, failed)) {
        if (!path.has_filename() && path.has_relative_path())
            path = path.parent_path();
        return {path / defaultName, {}};
    }
    return {path, {}};
}

ExportResult exportConversation(const ExportRequest& request) {
    ExportResult result;
    if (request.format == ExportFormat::Text && !request.textLine) {
        result.error = "no way to write the events as text was given";
        return result;
    }
    const fs::path target = request.file;
    // Created in the target's folder, so the final rename stays within one file system.
    TemporaryFile file(target.parent_path(), target);
    if (!file.error().empty()) {
        result.error = file.error();
        return result;
    }
    const ExportAuthors authors(request.contact);
    // Events may arrive meanwhile, never fewer than these are read.
    const std::size_t counted =
        runtime::countEventsBefore(request.contact, runtime::kHistoryEnd).events;
    runtime::HistoryPosition after{0, 0};  // before every event
    std::string bytes;
    for (;;) {
        runtime::HistoryPage page =
            runtime::readPageAfter(request.contact, after, request.pageSize);
        if (page.events.empty())
            break;
        // Reused for each page, so memory follows the page size, not the length of the
        // conversation.
        bytes.clear();
        for (const StoredEvent& event : page.events) {
            bytes += request.format == ExportFormat::JsonLines ? exportRecord(event, authors).dump()
                                                               : request.textLine(event);
            bytes += '\n';
        }
        if (!file.write(bytes, target)) {
            result.error = file.error();
            return result;
        }
        result.events += page.events.size();
        // The next page starts right after the last event written.
        after = runtime::positionOf(page.events.back());
        if (!page.moreAfter)
            break;
    }
    // Returning here lets the TemporaryFile destructor delete the partial file.
    if (result.events < counted) {
        result.error = "the history could be read only in part (" + std::to_string(result.events) +
                       " of " + std::to_string(counted) + " events); nothing was written";
        result.events = 0;
        return result;
    }
    if (!file.putInPlace(target, request.replace)) {
        result.error = file.error();
        result.events = 0;
        return result;
    }
    // Done only after a successful rename, so that the new name also survives a crash.
    syncFolder(target.parent_path());
    return result;
}

}  // namespace app
