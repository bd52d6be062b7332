// Whether a downloaded body is a picture, told by its first bytes: servers
// label pictures loosely ("application/octet-stream"), while an error or
// log-in page served with 200 is text whatever its label says.
#pragma once

#include <cstddef>
#include <string_view>

// Enough bytes for every signature IsPictureStart knows.
inline constexpr std::size_t kPictureSignatureBytes = 12;

// True when the bytes begin with a JPEG, PNG, GIF, BMP or WEBP signature.
bool IsPictureStart(std::string_view firstBytes);
