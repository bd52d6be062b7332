#include "app/display_text.h"

#include "host/utils.h"

namespace app {

std::string displayText(std::wstring_view text) {
    std::wstring shown(text);
    for (wchar_t& c : shown) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        if (!control)
            continue;
        c = (c == L'\t' || c == L'\n' || c == L'\r') ? L' ' : L'\uFFFD';
    }
    return wideToUtf8(shown);
}

std::string displayText(std::string_view utf8) {
    return displayText(utf8ToWide(utf8));
}

std::string displayMessage(std::string_view utf8) {
    const std::wstring text = utf8ToWide(utf8);
    std::wstring shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r') {
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                continue;  // the LF that follows ends the line
            shown += L'\n';
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        shown += (!control || c == L'\n' || c == L'\t') ? c : L'\uFFFD';
    }
    return wideToUtf8(shown);
}

}  // namespace app
