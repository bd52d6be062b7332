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

}  // namespace app
