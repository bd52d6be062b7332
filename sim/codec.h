#pragma once
// Small text codecs the service needs: Base64, hex, MD5, random ids, UTF-8 check.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel_sim {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Accepts only the canonical form base64Encode produces (padding required,
// no white space, zero unused bits); anything else gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

std::string hexLower(std::string_view bytes);
std::string md5HexLower(std::string_view bytes);
// `byteCount` bytes from OpenSSL's random generator, as lower-case hex.
std::string randomHex(std::size_t byteCount);

bool isValidUtf8(std::string_view text);
bool isAllDigits(std::string_view text);

}  // namespace quorvel_sim
