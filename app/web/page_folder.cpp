#include "app/web/page_folder.h"

namespace app::web {

std::filesystem::path pageFolderBeside(const std::filesystem::path& programFolder) {
    const std::filesystem::path beside = programFolder / "web";
    // VELTRANA_WEBDIR_FROM_BINDIR: the installed page folder seen from the
    // installed program's, made by the build from its install layout.
    const std::filesystem::path installed =
        (programFolder / VELTRANA_WEBDIR_FROM_BINDIR).lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(beside / "index.html", error) &&
        std::filesystem::exists(installed / "index.html", error))
        return installed;
    return beside;
}

}  // namespace app::web
