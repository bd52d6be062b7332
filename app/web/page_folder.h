// Where the browser page's files (index.html, style.css, the JavaScript
// modules) are: in a folder "web" beside the program in a build tree, else in
// the installed tree's share/veltrana/web seen from the program's folder.
#pragma once

#include <filesystem>

namespace app::web {

// The former when neither exists (the error then names it).
std::filesystem::path pageFolderBeside(const std::filesystem::path& programFolder);

}  // namespace app::web
