// A download's file while it is being written.
//
// The body goes into a new file beside the target ("<name>.part-<random>")
// and replaces the target in one rename only when the caller commits it. A
// failed or refused download therefore never leaves a partial file under the
// target's name, and two downloads to one target cannot mix their bytes: the
// last to finish wins. Not thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/util/file_handle.h"

namespace runtime::net {

class PartFile {
  public:
    explicit PartFile(std::filesystem::path target);
    ~PartFile();  // removes the part file unless it was committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool write(std::string_view bytes);
    // Closes the part file and renames it over the target.
    bool commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path part_;
    util::FileHandle file_;
    bool committed_ = false;
};

}  // namespace runtime::net
