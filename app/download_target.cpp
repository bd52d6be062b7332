#include "app/download_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace app {
namespace {

// More than any folder of photos needs; ends a search in a folder we cannot write.
constexpr int kMaxNumberedNames = 10000;

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string safe;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        safe += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
    }
    const auto start = safe.find_first_not_of(". ");
    safe = start == std::string::npos ? std::string() : safe.substr(start);
    return safe.empty() ? "photo" : safe;
}

std::optional<std::filesystem::path> claimNewFile(const std::filesystem::path& folder,
                                                  std::string_view name, std::string& error) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        error = "cannot create the folder " + folder.string() + ": " + failed.message();
        return std::nullopt;
    }
    const std::filesystem::path plain(std::string{name});
    const std::string stem = plain.stem().string();
    const std::string extension = plain.extension().string();
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::filesystem::path candidate =
            folder / (n == 1 ? plain.string() : stem + " (" + std::to_string(n) + ")" + extension);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "no free file name for " + std::string(name) + " in " + folder.string();
    return std::nullopt;
}

}  // namespace app
