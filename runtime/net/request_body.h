// The bytes a request sends, read in order as the wire takes them: its body,
// then the bytes of its body file, if any, then its body tail. A transport
// streams a body file through this, so that the file is never held in memory.
// One reader per transfer; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/net.h"

namespace runtime::net {

class RequestBody {
  public:
    // The request must outlive the reader.
    explicit RequestBody(const HttpRequest& request);

    int64_t size() const { return size_; }
    // Copies the next bytes into `into`: as many as fit, 0 at the end;
    // nothing when the body file could not be read or came short.
    std::optional<std::size_t> read(std::span<char> into);
    // Starts again from offset (a transport that must send the body again).
    bool seek(int64_t offset);

  private:
    const HttpRequest& request_;
    int64_t fileBytes_;
    int64_t size_;
    int64_t position_ = 0;
};

}  // namespace runtime::net
