/*
 * Turns the host's wide path text into a filesystem path by way of UTF-8.
 */
#include "runtime/util/paths.h"

#include "host/utils.h"

namespace runtime::util {

std::filesystem::path toFsPath(std::wstring_view path) {
    return std::filesystem::path(wideToUtf8(path));
}

}  // namespace runtime::util
