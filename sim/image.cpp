/*
 * Builds a PNG byte by byte. It makes the raw scanlines, wraps them in an uncompressed zlib
 * stream, and frames each part as a chunk with its length and CRC. Nothing outside the standard
 * library is needed.
 */
#include "sim/image.h"

#include <algorithm>
#include <array>

namespace quorvel_sim {
namespace {

// Starts at `from`, so putChunk can checksum the type and data it just appended without the length
// in front of them. The table is built once, on the first call.
uint32_t crc32(const std::string& bytes, std::size_t from) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFU;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

// Computed over the raw scanlines, not the stored blocks, as the zlib trailer requires.
uint32_t adler32(const std::string& bytes) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void putBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>(value >> shift & 0xFF);
    }
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::size_t start = out.size();
    out += type;
    out += data;
    putBigEndian(out, crc32(out, start));
}

// A zlib stream of "stored" (uncompressed) deflate blocks: valid and needs no zlib.
std::string zlibStored(const std::string& raw) {
    // Each stored block holds at most 65535 bytes. Its length follows, then the length's
    // complement, both low byte first. Because of the do-while, empty input still yields one empty
    // final block.
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    do {
        std::size_t length = std::min<std::size_t>(raw.size() - pos, 65535);
        bool last = pos + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8 & 0xFF);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>(~length >> 8 & 0xFF);
        out.append(raw, pos, length);
        pos += length;
    } while (pos < raw.size());
    putBigEndian(out, adler32(raw));
    return out;
}

}  // namespace

// With variant 3, hueA is 291 % 256 = 35 and hueB is 159 % 256 = 159. Each row is one filter byte
// plus three bytes per pixel, so a 2x2 picture has 2 * 7 = 14 raw bytes.
std::string makePng(int width, int height, uint32_t variant) {
    const int hueA = static_cast<int>(variant * 97 % 256);
    const int hueB = static_cast<int>(variant * 53 % 256);
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter type: none
        for (int x = 0; x < width; ++x) {
            int dx = x - width / 2;
            int dy = y - height / 2;
            // The disc is centred, with radius height / 3. Inside it the red channel is inverted
            // and blue is fixed by hueA.
            bool inDisc = dx * dx + dy * dy < (height / 3) * (height / 3);
            int r = (x * 255 / (width > 1 ? width - 1 : 1) + hueA) % 256;
            int g = (y * 255 / (height > 1 ? height - 1 : 1) + hueB) % 256;
            int b = inDisc ? 255 - hueA : 128;
            raw += static_cast<char>(inDisc ? 255 - r : r);
            raw += static_cast<char>(g);
            raw += static_cast<char>(b);
        }
    }
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace

    std::string png = "\x89PNG\r\n\x1A\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace quorvel_sim
