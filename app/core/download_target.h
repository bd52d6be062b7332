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

// Where "download #<photo> [<wanted>]" puts a photo whose own name is
// photoName (already safe). Without wanted: defaultFolder, made when missing
// (it is the program's own). A wanted path that ends in "/" or names an
// existing folder: into that folder under photoName. Any other: the file
// wanted, its name made safe, in its folder. A folder the user names is never
// made: a missing one is an error that names it, as is a file where a folder
// must be. wanted has its "~" expanded already; a relative one starts in the
// current folder.
struct DownloadPlace {
    std::filesystem::path folder;
    std::string name;
    std::string error;  // set when there is no such place; folder and name are then empty
};
DownloadPlace downloadPlace(std::string_view wanted, const std::filesystem::path& defaultFolder,
                            const std::string& photoName);

// Creates a new, empty file named name in folder, which must exist: the name
// itself, else "stem (2).ext", "stem (3).ext", ... The file is created
// exclusively, so no existing file is ever taken. Nothing, with error set,
// when no file can be created.
std::optional<std::filesystem::path> claimNewFile(const std::filesystem::path& folder,
                                                  std::string_view name, std::string& error);

// The names claimNewFile tries for `name`, in order: the name itself (1),
// then "stem (n).ext"; n is 1 to numberedFileNames().
std::string numberedFileName(std::string_view name, int n);
int numberedFileNames();

}  // namespace app
