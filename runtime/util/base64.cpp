// Base64, standard alphabet with "=" padding.
//
// Encoding uses OpenSSL. Decoding is strict and our own: OpenSSL's decoder
// accepts white space and miscounts padded lengths. Accepted is exactly the
// canonical form: a length that is a multiple of 4, alphabet characters only,
// at most two "=" and only at the very end, and zero bits where the padding
// leaves some unused. Everything else gives nothing. The empty text decodes to
// no bytes.
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "host/utils.h"

namespace {

constexpr int kInvalid = -1;

constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    // EVP_EncodeBlock takes an int length: feed it whole 3-byte groups in slices.
    constexpr std::size_t kSlice = 3 * (1u << 20);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Sized for the first slice only: a short text needs no megabytes.
    const std::size_t largest = std::min(kSlice, bytes.size());
    std::vector<unsigned char> buffer((largest + 2) / 3 * 4 + 1);
    for (std::size_t pos = 0; pos < bytes.size(); pos += kSlice) {
        const std::size_t n = std::min(kSlice, bytes.size() - pos);
        const int written = EVP_EncodeBlock(buffer.data(), bytes.data() + pos, static_cast<int>(n));
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written));
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t dataChars = text.size() - padding;

    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        const int value = kDecodeTable[static_cast<unsigned char>(text[i])];
        if (value == kInvalid)
            return std::nullopt;  // also a "=" before the end
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<uint8_t>(bits >> bitCount));
            bits &= (1u << bitCount) - 1;
        }
    }
    // Padding leaves 2 or 4 unused bits; a canonical encoder writes them as zero.
    if (bits != 0)
        return std::nullopt;
    return out;
}
