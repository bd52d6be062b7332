// File-system paths from the host's wide path text.
#pragma once

#include <filesystem>
#include <string_view>

namespace runtime::util {

// The path whose bytes are the UTF-8 form of the wide text.
std::filesystem::path toFsPath(std::wstring_view path);

}  // namespace runtime::util
