// UTF-8 <-> wide text. wchar_t holds whole code points here (32 bits).
#include <cstdint>

#include "host/utils.h"
#include "runtime/util/unsafe_characters.h"

// utf8ToWide stores each code point in a single wchar_t, which needs 32 bits.
static_assert(sizeof(wchar_t) == 4, "the runtime expects 32-bit wide characters");

namespace {

// U+FFFD stands in for each ill-formed UTF-8 sequence and for each lone surrogate.
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

namespace runtime::util {

// The valid range of the second byte narrows for E0, ED, F0 and F4: this
// rejects overlong forms, surrogates and values beyond U+10FFFF.
Utf8Char decodeUtf8At(std::string_view text, std::size_t pos) {
    // The caller keeps pos < text.size().
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return {lead, 1};

    std::size_t length = 0;
    char32_t cp = 0;
    // Default range for the second byte; the leads E0, ED, F0 and F4 narrow it.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so they fall to the ill-formed branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // E0 needs a second byte of at least A0, which rules out overlong three-byte forms. ED
        // allows at most 9F, which keeps out the surrogates D800 to DFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        // F0 needs at least 90, which rules out overlong four-byte forms. F4 allows at most 8F,
        // which caps the value at U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or any byte from F5 up consumes exactly one byte.
        return {std::nullopt, 1};
    }

    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end consumes only the bytes already checked: "\xE2\x82" at the
        // end returns length 2.
        if (pos + i >= text.size())
            return {std::nullopt, i};
        const auto c = static_cast<unsigned char>(text[pos + i]);
        // The offending byte is not consumed, so the next call decodes it as a lead. "\xE2A" gives
        // one ill-formed character of length 1, then 'A'.
        if (i == 1 ? (c < low || c > high) : !isContinuation(c))
            return {std::nullopt, i};
        // For E2 82 AC: cp goes 2, then (2 << 6) | 2 = 130, then (130 << 6) | 0x2C = 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length};
}

// The caller keeps cp at most U+10FFFF and free of surrogates; wideToUtf8 replaces anything else
// first.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes from U+10000: 0x1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace runtime::util

namespace {

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    std::wstring out;
    // Each input byte yields at most one wide character.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(text, pos);
        // A bad sequence still advances by its length of at least 1, so the loop always ends.
        out += static_cast<wchar_t>(c.codePoint.value_or(kReplacement));
        pos += c.length;
    }
    return out;
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    // A lower bound only: non-ASCII characters take two to four bytes each.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<char32_t>(text[i]);
        // Text that came from a UTF-16 source may still hold surrogate pairs:
        // join a pair, replace a lone half.
        if (isHighSurrogate(cp) && i + 1 < text.size() &&
            isLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            // For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600. The ++i also consumes the
            // low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        } else if (isHighSurrogate(cp) || isLowSurrogate(cp) || cp > 0x10FFFF) {
            // A negative wchar_t becomes a large char32_t here, so it is replaced as well.
            cp = kReplacement;
        }
        runtime::util::appendUtf8(out, cp);
    }
    return out;
}
