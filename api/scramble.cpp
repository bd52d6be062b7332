// Kept apart from the scrambled bytes (fixed_values.cpp) so that the compiler
// cannot fold the clear texts back into the library.
#include <cstdint>
#include <span>
#include <string>

#include "api/fixed_values.h"
#include "api/scrambled_values.h"

std::string UnscrambleConstant(std::span<const uint8_t> stored, uint8_t seed) {
    std::string text;
    text.resize(stored.size());
    uint8_t key = seed;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        text[i] = static_cast<char>(stored[i] ^ key);
        key = static_cast<uint8_t>(key + generated::kScrambleStep);
    }
    return text;
}
