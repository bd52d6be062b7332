// The page's own files, served from one folder and nothing outside it.
// Pure functions over the file system; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::web {

// The file a request path names inside `root` ("/" names index.html), or
// nothing when there is none or the path would leave the folder: a ".."
// part, a back-slash or NUL, or a link whose target lies outside (the
// canonical paths are compared, so links inside the folder still work).
std::optional<std::filesystem::path> resolveStaticFile(const std::filesystem::path& root,
                                                       std::string_view requestPath);

// The content type a file name's extension stands for; application/octet-stream
// for any other, which a browser with nosniff never runs.
std::string staticContentType(const std::filesystem::path& file);

}  // namespace runtime::web
