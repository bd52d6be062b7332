// Base64 both ways: any text decodes or is refused, and whatever decodes
// encodes back to text that decodes to the same bytes.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "host/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::AsText(data, size);

    if (const auto decoded = base64Decode(input)) {
        const std::string encoded = base64Encode(std::span<const uint8_t>(*decoded));
        const auto again = base64Decode(encoded);
        FUZZ_CHECK(again && *again == *decoded);
    }

    const std::string encoded = base64Encode(input);
    const auto decoded = base64Decode(encoded);
    FUZZ_CHECK(decoded && decoded->size() == size);
    FUZZ_CHECK(std::equal(decoded->begin(), decoded->end(), data));
    return 0;
}
