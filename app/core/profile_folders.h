// The folders of the open profile that the messenger's faces write to.
#pragma once

#include <filesystem>

namespace app {

// Received photos: where "download #<photo>" saves them unless told
// otherwise, and the only folder the browser face shows pictures from.
std::filesystem::path downloadsFolder();
// Photos the browser face received from its page, until they are sent.
std::filesystem::path uploadsFolder();
// Removes `file` and the folder made for it when it is such a photo (one
// folder of its own right under uploadsFolder()); any other file is the
// person's own and stays.
void removeIfUpload(const std::filesystem::path& file);

}  // namespace app
