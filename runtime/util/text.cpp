// Text comparisons, ASCII letter case and the clean-ups of received and typed text.
#include <algorithm>

#include "host/utils.h"

namespace {

// Only A to Z change. Every other unit, non-ASCII letters included, comes back as it is.
template <class Char>
Char foldAscii(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// Compares as unsigned code units, so that UTF-8 bytes order like their code points.
template <class Char, class Fold>
int compareUnits(std::basic_string_view<Char> a, std::basic_string_view<Char> b, Fold fold) {
    using Unit = std::make_unsigned_t<Char>;
    // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "abc".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The fold comes before the unsigned cast, so the byte 0xC3 sorts above 'z' in both the
        // exact and the case-free comparison.
        const auto x = static_cast<Unit>(fold(a[i]));
        const auto y = static_cast<Unit>(fold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

// Tab and line feed are kept. Any other C0 control, DEL and the C1 controls count. A carriage
// return counts too, but cleanReceivedText handles it before asking.
bool isControl(wchar_t c) {
    return (c < 0x20 && c != L'\t' && c != L'\n') || (c >= 0x7F && c <= 0x9F);
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n';
}

}  // namespace

int compareText(std::string_view a, std::string_view b) {
    // An identity fold: the comparison is exact, by unsigned code unit.
    return compareUnits(a, b, [](char c) { return c; });
}
int compareText(std::wstring_view a, std::wstring_view b) {
    return compareUnits(a, b, [](wchar_t c) { return c; });
}
int compareTextNoCase(std::string_view a, std::string_view b) {
    return compareUnits(a, b, foldAscii<char>);
}
int compareTextNoCase(std::wstring_view a, std::wstring_view b) {
    return compareUnits(a, b, foldAscii<wchar_t>);
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Line ends become "\n", other controls are dropped, then trailing blanks are cut. For example,
// "hi\r\n\x07 \r" builds "hi\n \n", which ends as "hi".
void cleanReceivedText(std::wstring& text) {
    std::wstring out;
    // The output is never longer than the input.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r') {
            // "\r\n" and a lone "\r" both end a line.
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            out += L'\n';
        } else if (!isControl(c)) {
            out += c;
        }
    }
    while (!out.empty() && isBlank(out.back()))
        out.pop_back();
    text = std::move(out);
}

// Leading blanks are cut too, so "  \n hi \r\n" becomes "hi".
void cleanTypedChatText(std::wstring& text) {
    cleanReceivedText(text);
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    text.erase(text.begin(), first);
}
