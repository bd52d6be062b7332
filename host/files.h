// Binary file access of the host. Paths are wide text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> readBinaryFile(const std::wstring& path);
// Size in bytes, or -1 when it cannot be determined.
int64_t fileSize(const std::wstring& path);
bool fileExists(const std::wstring& path);
// Deletes a regular file; false when there was none or it could not be deleted.
bool removeFile(const std::wstring& path);
