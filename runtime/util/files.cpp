// The host's binary file access.
#include <new>
#include <system_error>

#include "host/files.h"
#include "runtime/util/file_handle.h"
#include "runtime/util/paths.h"

using runtime::util::toFsPath;

std::optional<std::vector<uint8_t>> readBinaryFile(const std::wstring& path) {
    auto file = runtime::util::openFile(toFsPath(path), "rb");
    if (!file)
        return std::nullopt;
    try {
        std::vector<uint8_t> bytes;
        // Sized up front, so that a large file is not copied while it grows.
        std::error_code error;
        const auto size = std::filesystem::file_size(toFsPath(path), error);
        if (!error && size <= bytes.max_size())
            bytes.reserve(static_cast<std::size_t>(size));
        uint8_t chunk[64 * 1024];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // A folder opens but fails to read; so does a file on a failing disk.
        if (std::ferror(file.get()))
            return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int64_t fileSize(const std::wstring& path) {
    std::error_code error;
    const auto fsPath = toFsPath(path);
    if (!std::filesystem::is_regular_file(fsPath, error))
        return -1;
    const auto size = std::filesystem::file_size(fsPath, error);
    return error ? -1 : static_cast<int64_t>(size);
}

// A regular file (after following links); folders do not count.
bool fileExists(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(toFsPath(path), error);
}

bool removeFile(const std::wstring& path) {
    std::error_code error;
    const auto fsPath = toFsPath(path);
    return std::filesystem::is_regular_file(fsPath, error) &&
           std::filesystem::remove(fsPath, error) && !error;
}
