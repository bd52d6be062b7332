#include "app/core/saved_photos.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

#include "app/core/download_target.h"
#include "app/core/profile_folders.h"
#include "host/history.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The event's value: which numbered name the saved file has (1: the plain one).
constexpr std::string_view kSavedNameValue = "savedName";
// And when that file was last written (seconds of the epoch, cut to 32 bits).
constexpr std::string_view kSavedTimeValue = "savedTime";
// The event's value the account sets to the bytes it received.
constexpr std::string_view kReceivedBytesValue = "ft";

struct FileFacts {
    uint64_t bytes = 0;
    uint32_t written = 0;
};
std::optional<FileFacts> factsOf(const fs::path& file) {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return FileFacts{static_cast<uint64_t>(facts.st_size), static_cast<uint32_t>(facts.st_mtime)};
}

// The photo's own name as "download" makes it safe; empty for no photo.
std::string photoName(MEVENT photo) {
    const std::optional<StoredEvent> event = readEvent(photo);
    if (!event || event->type != kEventTypeFile || !event->file)
        return {};
    return safeFileName(event->file->fileName);
}

}  // namespace

void noteSavedPhoto(MEVENT photo, const fs::path& file) {
    const std::string name = photoName(photo);
    std::error_code fileError;
    std::error_code folderError;
    if (name.empty() ||
        fs::weakly_canonical(file.parent_path(), fileError) !=
            fs::weakly_canonical(downloadsFolder(), folderError) ||
        fileError || folderError)
        return;
    const std::optional<FileFacts> facts = factsOf(file);
    if (!facts)
        return;
    const std::string saved = file.filename().string();
    for (int n = 1; n <= numberedFileNames(); ++n) {
        if (numberedFileName(name, n) == saved) {
            setEventValue(photo, kSavedTimeValue, facts->written);
            setEventValue(photo, kSavedNameValue, static_cast<uint32_t>(n));
            return;
        }
    }
}

std::optional<fs::path> savedPhotoInDownloads(MEVENT photo) {
    const std::optional<uint32_t> number = readEventValue(photo, kSavedNameValue);
    const std::string name = photoName(photo);
    if (!number || *number < 1 || *number > static_cast<uint32_t>(numberedFileNames()) ||
        name.empty())
        return std::nullopt;
    const fs::path downloads = downloadsFolder();
    const std::optional<fs::path> file =
        fileInsideFolder(downloads / numberedFileName(name, static_cast<int>(*number)), downloads);
    if (!file)
        return std::nullopt;
    // Another file under its name since (the user's, or another photo's once
    // this one was deleted) is not it: it has the size received and the
    // time it was written then.
    const std::optional<FileFacts> facts = factsOf(*file);
    const std::optional<uint32_t> received = readEventValue(photo, kReceivedBytesValue);
    const std::optional<uint32_t> written = readEventValue(photo, kSavedTimeValue);
    if (!facts || !received || !written || facts->bytes != *received || facts->written != *written)
        return std::nullopt;
    return file;
}

std::optional<fs::path> fileInsideFolder(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    const fs::path realFolder = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    const fs::path realFile = fs::canonical(file, error);
    if (error || !fs::is_regular_file(realFile, error))
        return std::nullopt;
    const fs::path relative = realFile.lexically_relative(realFolder);
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
        return std::nullopt;
    return realFile;
}

}  // namespace app
