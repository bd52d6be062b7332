// Where a downloaded photo goes: a file of its own, never another file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// A name from the service made safe as one path element: folder separators,
// control characters (util/unsafe_characters.h) and ill-formed UTF-8 become
// "_", bidirectional controls and leading dots and blanks are dropped, and a
// name longer than 200 bytes is cut on a character boundary, keeping its
// extension; "photo" when nothing is left.
std::string safeFileName(std::string_view name);

// Creates a new, empty file named name in folder (creating the folder): the
// name itself, else "stem (2).ext", "stem (3).ext", ... The file is created
// exclusively, so no existing file is ever taken. Nothing, with error set,
// when no file can be created.
std::optional<std::filesystem::path> claimNewFile(const std::filesystem::path& folder,
                                                  std::string_view name, std::string& error);

}  // namespace app
