#include "app/core/display_text.h"

#include "host/utils.h"
#include "runtime/util/unsafe_characters.h"

namespace app {
namespace {

using runtime::util::appendUtf8;

constexpr char32_t kStandIn = 0xFFFD;

enum class Shape { Line, Message };

std::string clean(std::string_view utf8, Shape shape) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(utf8, pos);
        pos += c.length;
        const char32_t cp = c.codePoint.value_or(kStandIn);
        if (cp == '\r' && shape == Shape::Message) {
            // A CR LF ends the line at its LF; a lone CR ends it here.
            if (pos >= utf8.size() || utf8[pos] != '\n')
                shown += '\n';
        } else if (cp == '\n' || cp == '\t' || cp == '\r') {
            shown += shape == Shape::Message ? static_cast<char>(cp) : ' ';
        } else if (runtime::util::isBidiControl(cp)) {
            // Nothing to see in them; without them the text shows in the
            // order it is stored.
        } else if (runtime::util::isUnsafeCharacter(cp)) {
            appendUtf8(shown, kStandIn);
        } else {
            appendUtf8(shown, cp);
        }
    }
    return shown;
}

}  // namespace

std::string displayText(std::string_view utf8) {
    return clean(utf8, Shape::Line);
}

std::string displayText(std::wstring_view text) {
    return clean(wideToUtf8(text), Shape::Line);
}

std::string displayMessage(std::string_view utf8) {
    return clean(utf8, Shape::Message);
}

std::string displayMessage(std::wstring_view text) {
    return clean(wideToUtf8(text), Shape::Message);
}

}  // namespace app
