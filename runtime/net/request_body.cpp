/*
 * Presents the body, the body file's bytes and the body tail as one stream addressed by position_.
 * The size is fixed when the reader is built, from the file's size at that moment. The tail counts
 * only when there is a body file. read walks the three segments by comparing position_ with their
 * end offsets, and seek only moves position_.
 */
#include "runtime/net/request_body.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/files.h"

namespace runtime::net {
namespace {

// Copies what of `text` (placed at `start` in the body) lies at position.
std::size_t copyFrom(std::string_view text, int64_t start, int64_t position, std::span<char> into) {
    const auto offset = static_cast<std::size_t>(position - start);
    // Callers pass a position inside the segment, so offset never exceeds the text's size.
    const std::size_t n = std::min(into.size(), text.size() - offset);
    std::memcpy(into.data(), text.data() + offset, n);
    return n;
}

}  // namespace

RequestBody::RequestBody(const HttpRequest& request)
    : request_(request),
      fileBytes_(request.bodyFile ? readableFileSize(*request.bodyFile) : 0),
      size_(static_cast<int64_t>(request.body.size()) + fileBytes_ +
            (request.bodyFile ? static_cast<int64_t>(request.bodyTail.size()) : 0)) {}

std::optional<std::size_t> RequestBody::read(std::span<char> into) {
    const auto headEnd = static_cast<int64_t>(request_.body.size());
    const int64_t fileEnd = headEnd + fileBytes_;
    std::size_t done = 0;
    // Example: body 4, file 10, tail 2, into 8, position 0. The loop copies 4 body bytes, then 4
    // file bytes from file offset 0, and the next read starts at 8.
    while (done < into.size() && position_ < size_) {
        const std::span<char> rest = into.subspan(done);
        std::size_t n = 0;
        if (position_ < headEnd) {
            n = copyFrom(request_.body, 0, position_, rest);
        } else if (position_ < fileEnd) {
            const auto wanted =
                static_cast<std::size_t>(std::min<int64_t>(fileEnd - position_, rest.size()));
            const auto got =
                readFileAt(*request_.bodyFile, position_ - headEnd, rest.first(wanted));
            // A file cut while it is sent would leave the announced length
            // unmet and the body shifted: the request must not complete.
            if (!got || *got < wanted)
                return std::nullopt;
            n = *got;
        } else {
            // Past fileEnd only the tail remains, and it is placed at fileEnd.
            n = copyFrom(request_.bodyTail, fileEnd, position_, rest);
        }
        position_ += static_cast<int64_t>(n);
        done += n;
    }
    return done;
}

bool RequestBody::seek(int64_t offset) {
    // An offset equal to size_ is accepted and leaves read returning 0.
    if (offset < 0 || offset > size_)
        return false;
    position_ = offset;
    return true;
}

}  // namespace runtime::net
