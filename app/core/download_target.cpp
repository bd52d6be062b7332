#include "app/core/download_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "runtime/util/unsafe_characters.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// More than any folder of photos needs; ends a search in a folder we cannot write.
constexpr int kMaxNumberedNames = 10000;
// A path element may have 255 bytes; " (10000)" and the suffix of a download in
// progress (".part-" and 16 hex digits) fit beside this.
constexpr std::size_t kMaxFileNameBytes = 200;
// Longer than this after the last dot is no extension worth keeping whole.
constexpr std::size_t kMaxExtensionBytes = 16;

// Why folder, which is not one, cannot take a download.
std::string folderProblem(const fs::path& folder) {
    std::error_code failed;
    if (fs::exists(folder, failed))
        return folder.string() + " is a file, not a folder";
    return "there is no folder " + folder.string() +
           " (download makes none: create it first, or name a folder that exists)";
}

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string safe;
    for (std::size_t pos = 0; pos < name.size();) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(name, pos);
        pos += c.length;
        if (!c.codePoint || *c.codePoint == '/' || *c.codePoint == '\\') {
            safe += '_';
        } else if (runtime::util::isBidiControl(*c.codePoint)) {
            // Dropped: an override could show "gpj.exe" as "exe.jpg".
        } else if (runtime::util::isUnsafeCharacter(*c.codePoint)) {
            safe += '_';
        } else {
            runtime::util::appendUtf8(safe, *c.codePoint);
        }
    }
    const auto start = safe.find_first_not_of(". ");
    safe = start == std::string::npos ? std::string() : safe.substr(start);
    if (safe.empty())
        return "photo";
    if (safe.size() <= kMaxFileNameBytes)
        return safe;
    // Too long for one path element once a number and ".part" are added:
    // the stem is cut on a character boundary, the extension kept.
    std::size_t dot = safe.rfind('.');
    if (dot == std::string::npos || dot == 0 || safe.size() - dot > kMaxExtensionBytes)
        dot = safe.size();
    const std::string extension = safe.substr(dot);
    std::size_t cut = kMaxFileNameBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
        --cut;
    return safe.substr(0, cut) + extension;
}

DownloadPlace downloadPlace(std::string_view wanted, const fs::path& defaultFolder,
                            const std::string& photoName) {
    std::error_code failed;
    if (wanted.empty()) {
        fs::create_directories(defaultFolder, failed);
        if (failed)
            return {{},
                    {},
                    "cannot make the folder " + defaultFolder.string() + ": " + failed.message()};
        return {defaultFolder, photoName, {}};
    }
    fs::path path = fs::absolute(fs::path(std::string(wanted)), failed).lexically_normal();
    if (failed)
        return {{}, {}, "cannot use " + std::string(wanted) + ": " + failed.message()};
    const bool folderMeant = wanted.back() == '/';
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();  // "/a/b/" names the folder "/a/b"
    if (fs::is_directory(path, failed))
        return {path, photoName, {}};
    if (folderMeant)
        return {{}, {}, folderProblem(path)};
    const fs::path parent = path.parent_path();
    if (!fs::is_directory(parent, failed))
        return {{}, {}, folderProblem(parent)};
    return {parent, safeFileName(path.filename().string()), {}};
}

std::optional<std::filesystem::path> claimNewFile(const std::filesystem::path& folder,
                                                  std::string_view name, std::string& error) {
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::filesystem::path candidate = folder / numberedFileName(name, n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            error = folderProblem(folder);
            return std::nullopt;
        }
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "no free file name for " + std::string(name) + " in " + folder.string();
    return std::nullopt;
}

std::string numberedFileName(std::string_view name, int n) {
    const std::filesystem::path plain(std::string{name});
    if (n == 1)
        return plain.string();
    return plain.stem().string() + " (" + std::to_string(n) + ")" + plain.extension().string();
}

int numberedFileNames() {
    return kMaxNumberedNames;
}

}  // namespace app
