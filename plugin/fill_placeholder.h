// Filling a translated user-visible text.
#pragma once

#include <string>
#include <string_view>

// Replaces the first "%S" of text (a narrow argument in the original wide
// format) by value. A translated text is never used as a printf format: a
// catalogue could hold other directives.
inline std::wstring FillPlaceholder(std::wstring text, std::wstring_view value) {
    const std::size_t at = text.find(L"%S");
    if (at != std::wstring::npos) {
        text.replace(at, 2, value);
    }
    return text;
}
