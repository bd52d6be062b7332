// Received photos saved into the profile's downloads folder, found there
// again in a later session, so that a photo is fetched once per profile.
//
// The photo's history event keeps which of the names "download" tries for
// it (download_target.h) its file got: a number, never a path. The file is
// found again only under a name made from the photo's own, inside the
// downloads folder once every link is resolved, and of the size that was
// received; anything else counts as not saved.
//
// Threads: any; they read and write the open profile.
#pragma once

#include <filesystem>
#include <optional>

#include "host/types.h"

namespace app {

// Notes that `file`, just saved in full, holds the photo; does nothing when
// it is not in the downloads folder under one of the photo's names.
void noteSavedPhoto(MEVENT photo, const std::filesystem::path& file);

// The photo's file in the downloads folder, saved in this session or an
// earlier one (resolved, as above); nothing when it is not there.
std::optional<std::filesystem::path> savedPhotoInDownloads(MEVENT photo);

// `file` with every link resolved, when that is a regular file inside
// `folder` (itself resolved); nothing otherwise.
std::optional<std::filesystem::path> fileInsideFolder(const std::filesystem::path& file,
                                                      const std::filesystem::path& folder);

}  // namespace app
