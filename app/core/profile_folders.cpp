/*
 * Names the profile's downloads and uploads folders, and deletes a sent upload together with its
 * own folder.
 */
#include "app/core/profile_folders.h"

#include "runtime/store/profile.h"

namespace app {

std::filesystem::path downloadsFolder() {
    return runtime::profileFolder() / "downloads";
}

std::filesystem::path uploadsFolder() {
    return runtime::profileFolder() / "uploads";
}

void removeIfUpload(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.lexically_normal().parent_path();
    // The check is lexical only: the file must sit exactly one folder below uploadsFolder();
    // deeper or shallower paths stay.
    if (file.empty() || folder.parent_path() != uploadsFolder().lexically_normal())
        return;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(folder, ignored);  // only once it is empty
}

}  // namespace app
