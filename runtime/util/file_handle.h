// An owned C stdio file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace runtime::util {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle openFile(const std::filesystem::path& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

// Closes the file, reporting whether everything written reached the system
// (a full disk may show only here).
inline bool closeFile(FileHandle file) {
    return std::fclose(file.release()) == 0;
}

}  // namespace runtime::util
