// Binary file access of the host. Paths are wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> readBinaryFile(const std::wstring& path);
// Size in bytes, or -1 when it cannot be determined.
int64_t fileSize(const std::wstring& path);
bool fileExists(const std::wstring& path);
// Deletes a regular file; false when there was none or it could not be deleted.
bool removeFile(const std::wstring& path);

// A file held open for reading. Reads go by offset, so a request may read it
// on the host's network thread while its owner waits; the file closes when the
// last reference goes.
class ReadableFile;
// Opens a regular file for reading; nothing when it cannot be opened or is no
// regular file (a folder, a device).
std::shared_ptr<const ReadableFile> openFileForReading(const std::wstring& path);
// The file's size when it was opened, from the file system: nothing is read.
int64_t readableFileSize(const ReadableFile& file);
// Reads into `into` from offset: as many bytes as fit, fewer only at the end
// of the file; nothing when the read fails.
std::optional<std::size_t> readFileAt(const ReadableFile& file, int64_t offset,
                                      std::span<char> into);
// True once a read failed or found the file shorter than its size when opened
// (it was cut while being read).
bool readableFileFailed(const ReadableFile& file);
