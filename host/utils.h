// Small utilities of the host: text conversion, digests, encodings, random bytes.
// All are thread-safe and pure unless stated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 <-> wide text. Invalid UTF-8 becomes U+FFFD; nothing is dropped silently.
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// Text comparisons: 0 when equal, <0 / >0 as for strcmp. The "NoCase" forms
// ignore ASCII letter case.
int compareText(std::string_view a, std::string_view b);
int compareText(std::wstring_view a, std::wstring_view b);
int compareTextNoCase(std::string_view a, std::string_view b);
int compareTextNoCase(std::wstring_view a, std::wstring_view b);

// ASCII letter-case conversions of narrow text.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

using Md5 = std::array<uint8_t, 16>;
Md5 md5Digest(std::span<const uint8_t> bytes);
Md5 md5Digest(std::string_view bytes);

// Two lower-case hexadecimal digits a byte, first byte first.
std::string hexEncode(std::span<const uint8_t> bytes);

// Cryptographically strong random bytes.
void fillRandom(std::span<uint8_t> out);

// Standard Base64 alphabet with "=" padding.
std::string base64Encode(std::span<const uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
// Nothing at all for malformed input (bad characters, bad length or padding).
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

// RFC 3986: unreserved characters (A-Z a-z 0-9 - . _ ~) are kept, every other
// byte becomes %XX with upper-case digits.
std::string percentEncode(std::string_view text);

// In-place clean-up of a text received from a service: line ends become "\n",
// control characters other than tab and line feed are removed, trailing white
// space is trimmed. May leave the text empty.
void cleanReceivedText(std::wstring& text);
// In-place clean-up of text typed into a chat window: as above, and leading
// white space is trimmed too.
void cleanTypedChatText(std::wstring& text);
