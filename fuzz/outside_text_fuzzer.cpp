// Outside text on its way to the terminal, the log and a file name: whatever
// the bytes, nothing that drives a terminal or reorders it comes out, and
// what comes out is UTF-8.
#include "app/core/display_text.h"
#include "app/core/download_target.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "runtime/log/sinks.h"
#include "runtime/util/unsafe_characters.h"

namespace {

// True when text is UTF-8 without a character of the refused set, except
// the line ends and tabs `kept` names.
bool clean(std::string_view text, std::string_view kept = {}) {
    for (std::size_t pos = 0; pos < text.size();) {
        const runtime::util::Utf8Char c = runtime::util::decodeUtf8At(text, pos);
        pos += c.length;
        if (!c.codePoint)
            return false;
        const char32_t cp = *c.codePoint;
        if (runtime::util::isUnsafeCharacter(cp) &&
            (cp > 0x7F || kept.find(static_cast<char>(cp)) == std::string_view::npos))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::AsText(data, size);

    FUZZ_CHECK(clean(app::displayText(input)));
    FUZZ_CHECK(clean(app::displayMessage(input), "\n\t"));
    FUZZ_CHECK(clean(runtime::log::escapeControl(input)));

    const std::string name = app::safeFileName(input);
    FUZZ_CHECK(clean(name));
    FUZZ_CHECK(!name.empty() && name.size() <= 200);
    FUZZ_CHECK(name.find('/') == std::string::npos && name.front() != '.');
    return 0;
}
