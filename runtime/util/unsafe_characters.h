// The characters that text from outside (a service's reply, a file, another
// user) must not carry onto a terminal, into a log line or into a file name.
//
// A terminal obeys control characters: ESC starts a sequence that can set the
// window title, wipe and rewrite a line or, on some terminals, write the
// clipboard; the C1 controls do the same in one character (U+009B is CSI,
// U+009D OSC). The bidirectional formatting characters have no look of their
// own but reorder what follows them, so that a name, an address or a file's
// extension can show as something it is not.
//
// Shared by the runtime's log and the messenger, so that both refuse the
// same set. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::util {

// C0 controls (below U+0020, tab and line ends included), DEL, the C1
// controls (U+0080 to U+009F) and every bidirectional control below.
bool isUnsafeCharacter(char32_t c);

// The marks U+200E, U+200F and U+061C, the embeddings and overrides U+202A
// to U+202E, and the isolates U+2066 to U+2069.
bool isBidiControl(char32_t c);

// One character of UTF-8 text.
struct Utf8Char {
    std::optional<char32_t> codePoint;  // nothing: an ill-formed sequence
    std::size_t length = 1;             // bytes it takes, at least 1
};

// The character that starts at text[pos] (pos < text.size()). An ill-formed
// sequence (a stray or missing continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF) takes only its longest valid prefix, so
// that the characters after it survive.
Utf8Char decodeUtf8At(std::string_view text, std::size_t pos);

// Appends c (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace runtime::util
