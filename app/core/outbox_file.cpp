/*
 * Turns outbox entries into the outbox file's text, reads that text back into entries and problem
 * notes, and replaces a file in a way that a reader sees either the old contents or the new ones.
 * formatOutboxFile writes the current header line and then one JSON object per entry, whose
 * members are all strings, numbers included. parseOutboxFile splits the text into lines, checks
 * the header on the first line, and hands each other line to readEntry, which either fills an
 * entry or returns the reason it could not. writeFileAtomically writes to a ".tmp" file beside the
 * target, syncs it and renames it over the target; Descriptor closes the open file on every early
 * return.
 */
#include "app/core/outbox_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "host/json.h"

namespace app {
namespace {

// Builds a named string member; every value is written as a JSON string, numbers too, which is why
// numberMember reads numbers back from text.
JsonNode member(std::string_view name, std::string_view value) {
    JsonNode node = JsonNode::makeString(value);
    node.setName(name);
    return node;
}

// A member that must be a JSON string.
std::optional<std::string> textMember(const JsonNode& object, std::string_view name) {
    // Anything that is not a string node gives nothing, so a number written without quotes is
    // refused.
    JsonNode node = object[name];
    if (node.type() != JsonType::String)
        return std::nullopt;
    return node.asText();
}

// Parses the whole string with from_chars: "42" gives 42, "42x" stops short of the end and gives
// nothing, an empty text gives nothing, and a value outside Number's range, such as "-1" for
// uint32_t, fails with an error and gives nothing.
template <typename Number>
std::optional<Number> numberMember(const JsonNode& object, std::string_view name) {
    std::optional<std::string> text = textMember(object, name);
    if (!text || text->empty())
        return std::nullopt;
    Number value{};
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// Why the line is no outbox entry; empty when `entry` was filled.
std::string readEntry(std::string_view line, bool photosKnown, OutboxEntry& entry) {
    // Every member is read before any check, so the first failed check decides the reason that is
    // reported.
    JsonNode object = JsonNode::parse(line);
    if (!object.isValid() || object.type() != JsonType::Object)
        return "not a JSON object";
    auto number = numberMember<int>(object, "number");
    auto contact = numberMember<MCONTACT>(object, "contact");
    auto time = numberMember<uint32_t>(object, "time");
    auto module = textMember(object, "module");
    auto reason = textMember(object, "reason");
    auto unanswered = textMember(object, "unanswered");
    // A photo has a caption where a text has its text: a reader that knows
    // no photos finds no text and so never sends the caption as one.
    const bool photo = photosKnown && !object[std::string_view("photo")].isNull();
    // The photo member decides which key holds the text, so an entry in the texts-only format is
    // always read through "text".
    auto text = textMember(object, photo ? "caption" : "text");
    // Zero and negative numbers are refused, and so is a missing one.
    if (!number || *number <= 0)
        return "no message number";
    if (!module || module->empty() || !contact)
        return "no account or contact";
    if (!text || !time || !reason || !unanswered)
        return "a member is missing";
    // sending is always false when read back, and photo starts empty and is set below only for a
    // photo.
    entry = OutboxEntry{*number, *module, *contact, *text, *time, *reason, *unanswered == "yes",
                        {},      false};
    // entry is already filled at this point, but the caller drops it whenever a reason comes back.
    if (photo) {
        auto file = textMember(object, "photo");
        // The photo's file must be an absolute path, so it must start with '/'.
        if (!file || file->empty() || file->front() != '/')
            return "a photo without its file";
        entry.photo = *file;
    }
    return {};
}

// Owns one file descriptor, and a negative value means there is nothing to close.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, to see the error a late write may report.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

// Reads errno at the moment of the call, so callers build the message before unlink, which may
// change errno.
std::string failure(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string formatOutboxFile(const std::vector<OutboxEntry>& entries) {
    std::string text(kOutboxFileHeader);
    text += '\n';
    for (const OutboxEntry& entry : entries) {
        JsonNode object = JsonNode::makeObject();
        object.append(member("number", std::to_string(entry.number)));
        object.append(member("module", entry.module));
        object.append(member("contact", std::to_string(entry.contact)));
        object.append(member("time", std::to_string(entry.time)));
        // An entry still being sent is stored as unanswered, so if the program crashes during the
        // send, the entry is read back as one the service may already have.
        object.append(member("unanswered", entry.unanswered || entry.sending ? "yes" : "no"));
        object.append(member("reason", entry.reason));
        if (entry.isPhoto()) {
            object.append(member("photo", entry.photo));
            object.append(member("caption", entry.text));
        } else {
            object.append(member("text", entry.text));
        }
        text += object.dump();  // line ends inside texts are escaped
        text += '\n';
    }
    return text;
}

// A final line without '\n' is still read, and a trailing '\n' makes no extra empty line because
// the loop ends once the text is empty.
OutboxFileContents parseOutboxFile(std::string_view text) {
    OutboxFileContents contents;
    std::size_t lineNumber = 0;
    bool photosKnown = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no '\n' left, the rest of the text is the last line and is consumed whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // A first line that is not a known header is noted as a problem and then tried as an
        // entry; if it does not parse, no second problem is added for it, and photos stay
        // readable.
        if (lineNumber == 1) {
            if (line == kOutboxFileHeader)
                continue;
            if (line == kOutboxFileHeaderTextsOnly) {
                photosKnown = false;
                continue;
            }
            contents.problems.push_back(where + "not the outbox's first line \"" +
                                        std::string(kOutboxFileHeader) + "\"");
        }
        // Empty lines are skipped without a problem note.
        if (line.empty())
            continue;
        OutboxEntry entry;
        if (std::string why = readEntry(line, photosKnown, entry); !why.empty()) {
            if (lineNumber > 1)
                contents.problems.push_back(where + why);
            continue;
        }
        contents.entries.push_back(std::move(entry));
    }
    return contents;
}

std::string writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    // O_TRUNC empties a ".tmp" file left over from an earlier run; the 0600 mode only applies when
    // the file is newly created.
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return failure("cannot create", temporary);
    // Partial writes continue from where they stopped, and EINTR is retried; a count of zero ends
    // the loop with an error, so it cannot spin.
    while (!text.empty()) {
        const ssize_t written = ::write(out.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            std::string error = failure("cannot write", temporary);
            ::unlink(temporary.c_str());
            return error;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // The data is synced before the rename, so the target name never points at unwritten data; the
    // checked close catches a write error reported late.
    if (::fsync(out.get()) != 0 || !out.close()) {
        std::string error = failure("cannot write", temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    // The temporary file is beside the target, so rename replaces the target in one step.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        std::string error = failure("cannot replace", file);
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself lasts once the folder is synced.
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

}  // namespace app
