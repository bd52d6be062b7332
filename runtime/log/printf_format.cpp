/*
 * Turns printf-style log calls into UTF-8 text. Narrow formats go to vsnprintf twice: once to
 * measure, once to write. Wide formats are first rewritten by toGlibcWideFormat, which copies each
 * conversion's flags, width and precision and passes its length letters to translateConversion.
 * They are then printed with vswprintf under a thread-local C.UTF-8 character type, retried with
 * larger buffers, and converted to UTF-8.
 */
#include "runtime/log/printf_format.h"

#include <locale.h>
#include <clocale>

#include <cerrno>
#include <cwchar>
#include <vector>

#include "host/utils.h"

namespace runtime::log {
namespace {

bool isFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'';
}
bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool isLengthLetter(wchar_t c) {
    return c == L'h' || c == L'l' || c == L'L' || c == L'j' || c == L'z' || c == L't' || c == L'q';
}

// The glibc length and conversion for a text or character conversion, given
// the length letters written in the original format.
std::wstring translateConversion(std::wstring_view length, wchar_t conversion) {
    // With no length letter, %s and %c are wide and %S and %C narrow in the plug-ins' convention.
    const bool wideDefault = conversion == L's' || conversion == L'c';
    const bool isText = conversion == L's' || conversion == L'S';
    const bool isChar = conversion == L'c' || conversion == L'C';
    if (!isText && !isChar)
        return std::wstring(length) + conversion;
    bool wide = wideDefault;
    // An h always means narrow and an l always wide, whatever the letter's case: %hS and %hs both
    // become %s, and %lC becomes %lc.
    if (length == L"h")
        wide = false;
    else if (length == L"l")
        wide = true;
    else if (!length.empty())
        return std::wstring(length) + conversion;  // not ours to change
    // Worked example: %s is wide by default, so out becomes l followed by s, giving %ls; %C is
    // narrow, giving %c.
    std::wstring out = wide ? L"l" : L"";
    out += isText ? L's' : L'c';
    return out;
}

// Switches the calling thread to a UTF-8 character type for the scope, so
// glibc converts narrow UTF-8 arguments of wide formats.
class Utf8CharacterScope {
  public:
    Utf8CharacterScope() {
        // Created once for the process. When C.UTF-8 is unavailable, newlocale returns a zero
        // locale_t and the scope leaves the thread as it was.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (utf8 != locale_t{})
            previous_ = uselocale(utf8);
    }
    ~Utf8CharacterScope() {
        if (previous_ != locale_t{})
            uselocale(previous_);
    }
    Utf8CharacterScope(const Utf8CharacterScope&) = delete;
    Utf8CharacterScope& operator=(const Utf8CharacterScope&) = delete;

  private:
    locale_t previous_{};
};

// The retry loop's ceiling: 2^20 wide characters, reached from 256 after twelve doublings.
constexpr std::size_t kMaxWideChars = std::size_t{1} << 20;

}  // namespace

std::wstring toGlibcWideFormat(std::wstring_view format) {
    std::wstring out;
    out.reserve(format.size() + 8);
    std::size_t i = 0;
    while (i < format.size()) {
        const wchar_t c = format[i++];
        out += c;
        if (c != L'%')
            continue;
        // %% is copied whole, so its second % is never taken for the start of a new conversion.
        if (i < format.size() && format[i] == L'%') {
            out += format[i++];
            continue;
        }
        while (i < format.size() && isFlag(format[i]))
            out += format[i++];
        // A * width or precision takes an argument; it is copied unchanged, like digits.
        if (i < format.size() && format[i] == L'*')
            out += format[i++];
        while (i < format.size() && isDigit(format[i]))
            out += format[i++];
        if (i < format.size() && format[i] == L'.') {
            out += format[i++];
            if (i < format.size() && format[i] == L'*')
                out += format[i++];
            while (i < format.size() && isDigit(format[i]))
                out += format[i++];
        }
        const std::size_t lengthStart = i;
        while (i < format.size() && isLengthLetter(format[i]))
            ++i;
        // The length letters are held back, because translateConversion decides whether they are
        // kept.
        const std::wstring_view length = format.substr(lengthStart, i - lengthStart);
        if (i >= format.size()) {
            out += length;  // a format cut short: glibc reports it
            break;
        }
        // For example, %-10hs keeps its flag and width, while h and s become s, giving %-10s.
        out += translateConversion(length, format[i++]);
    }
    return out;
}

std::string formatNarrow(const char* format, va_list args) {
    if (format == nullptr)
        return {};
    va_list sizing;
    va_copy(sizing, args);
    // With a null buffer and size 0, vsnprintf only counts. Each pass gets its own va_copy,
    // because a va_list cannot be read twice.
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (needed < 0)
        return std::string("[unformattable log line] ") + format;
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    va_list writing;
    va_copy(writing, args);
    std::vsnprintf(buffer.data(), buffer.size(), format, writing);
    va_end(writing);
    return std::string(buffer.data(), static_cast<std::size_t>(needed));
}

std::string formatWide(const wchar_t* format, va_list args) {
    if (format == nullptr)
        return {};
    const std::wstring glibcFormat = toGlibcWideFormat(format);
    Utf8CharacterScope utf8;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        // errno is cleared before every attempt, so an EILSEQ left from earlier cannot be taken
        // for this attempt's.
        errno = 0;
        const int written =
            std::vswprintf(buffer.data(), buffer.size(), glibcFormat.c_str(), attempt);
        va_end(attempt);
        if (written >= 0)
            return wideToUtf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(written)));
        // vswprintf says -1 both for "buffer too small" and for an argument it
        // cannot convert; only the first is helped by a bigger buffer.
        if (errno == EILSEQ || buffer.size() >= kMaxWideChars)
            break;
        // Doubling: 256, 512 and so on, until a call succeeds or the ceiling is reached.
        buffer.resize(buffer.size() * 2);
    }
    return "[log line with unconvertible arguments] " + wideToUtf8(format);
}

}  // namespace runtime::log
