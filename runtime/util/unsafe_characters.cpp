/*
 * Classifies the code points that text from outside must not carry: C0 and C1 controls, DEL and
 * the bidirectional formatting characters.
 */
#include "runtime/util/unsafe_characters.h"

namespace runtime::util {

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isUnsafeCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiControl(c);
}

}  // namespace runtime::util
