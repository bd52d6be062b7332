// The messenger's command-line splitter, on any typed line.
#include "app/commands/command_line.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = fuzz::AsText(data, size);
    const app::ParsedLine parsed = app::splitWords(line);
    FUZZ_CHECK(parsed.error.empty() || parsed.words.empty());
    for (std::size_t count = 0; count <= parsed.words.size() + 1; ++count) {
        // The rest is the line's own text, spacing kept.
        if (const auto rest = app::restAfterWords(line, count))
            FUZZ_CHECK(line.ends_with(*rest));
    }
    return 0;
}
