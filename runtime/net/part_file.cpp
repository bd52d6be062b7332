/*
 * Writes a download to a sibling file named with random hex, opened in exclusive-create mode, and
 * renames it onto the target on commit. The destructor deletes that file unless commit succeeded.
 */
#include "runtime/net/part_file.h"

#include <array>
#include <system_error>

#include "host/utils.h"

namespace runtime::net {

PartFile::PartFile(std::filesystem::path target) : target_(std::move(target)) {
    std::array<uint8_t, 8> random{};
    fillRandom(random);
    part_ = target_;
    part_ += ".part-" + hexEncode(random);
    file_ = util::openFile(part_, "wbx");  // "x": never reuse an existing file
}

PartFile::~PartFile() {
    if (committed_)
        return;
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove(part_, ignored);
}

bool PartFile::write(std::string_view bytes) {
    return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool PartFile::commit() {
    if (!file_ || !util::closeFile(std::move(file_)))
        return false;
    std::error_code error;
    std::filesystem::rename(part_, target_, error);
    // Set only after a successful rename, so a failed rename still lets the destructor remove the
    // part file.
    committed_ = !error;
    return committed_;
}

}  // namespace runtime::net
