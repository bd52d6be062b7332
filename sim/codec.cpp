/*
 * Stateless codec helpers. The Base64 encoder and a strict decoder both use the standard
 * 64-character alphabet, hex output uses lower-case digits, MD5 goes through OpenSSL's EVP
 * interface, random ids come from RAND_bytes, and the UTF-8 and digit-only checks are plain scans.
 * md5HexLower and randomHex reuse hexLower for their output, and both throw std::runtime_error
 * when OpenSSL fails.
 */
#include "sim/codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace quorvel_sim {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character's index in the alphabet is its 6-bit value. Any other character, '=' included, gives
// -1.
int base64Value(char c) {
    auto pos = kAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three bytes: 5 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes make 24 bits, which are output as four 6-bit indices, highest first.
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    if (rest == 1) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Unpadded input, whose length is not a multiple of 4, is refused. Empty input gives an empty
    // string.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' is accepted only in the last group and only in its third or fourth position.
            // "AB=C" fails because 'C' follows the padding.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0) {
                return std::nullopt;  // a digit after padding
            }
            v[k] = base64Value(c);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        unsigned bits = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out += static_cast<char>(bits >> 16 & 0xFF);
        // The bits that padding leaves unused must be zero, so each byte string has a single
        // accepted form. "QQ==" decodes to "A", while "QR==" is refused because 'R' sets low bits.
        if (padding < 2) {
            out += static_cast<char>(bits >> 8 & 0xFF);
        } else if ((bits & 0xFFFF) != 0) {
            return std::nullopt;
        }
        if (padding < 1) {
            out += static_cast<char>(bits & 0xFF);
        } else if ((bits & 0xFF) != 0) {
            return std::nullopt;
        }
    }
    return out;
}

std::string hexLower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first: byte 0x3A gives "3a".
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string md5HexLower(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // MD5 fills 16 of the digest bytes, and length limits the output to those, giving 32 hex
    // characters.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available");
    }
    return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::string randomHex(std::size_t byteCount) {
    // The result has 2 × byteCount hex characters.
    std::string bytes(byteCount, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) !=
        1) {
        throw std::runtime_error("no random bytes");
    }
    return hexLower(bytes);
}

// Validates UTF-8 one sequence at a time. The lead byte fixes the count of continuation bytes.
// Stray continuation bytes and leads from 0xF8 up fail at once. The decoded value must not be
// overlong, above U+10FFFF or a surrogate, so "\xC0\x80" (value 0, below 0x80) is refused.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // All of bytes i+1 to i+extra must exist, so a sequence cut off at the end fails.
        if (i + extra >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Empty text is refused. Only ASCII '0' to '9' count, so no sign or space is accepted.
bool isAllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel_sim
