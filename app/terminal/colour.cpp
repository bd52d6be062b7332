/*
 * Decides whether standard output gets ANSI colour codes, and wraps text in them. A speaker's name
 * gets one of six palette colours, picked by a stable hash of its bytes; a search match gets
 * reverse video. Without colour, names come back unchanged and matches go in brackets.
 */
#include "app/terminal/colour.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace app {
namespace {

// Foreground colours that read well on dark and light backgrounds; red is
// left to errors.
constexpr std::array<std::string_view, 6> kPalette = {
    "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[94m",
};
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kReverse = "\x1b[7m";

// FNV-1a: stable from run to run, unlike std::hash.
uint32_t nameHash(std::string_view name) {
    // The 32-bit FNV-1a offset basis and prime; the multiply wraps modulo 2^32, as unsigned
    // arithmetic does.
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

bool colourWanted(bool outputIsTerminal, const char* noColor, const char* term) {
    if (!outputIsTerminal)
        return false;
    if (noColor != nullptr && *noColor != '\0')
        return false;
    // An unset TERM still allows colour; only the exact value "dumb" refuses it.
    return term == nullptr || std::string_view(term) != "dumb";
}

bool colourWantedHere() {
    return colourWanted(isatty(STDOUT_FILENO) != 0, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

std::string colourName(std::string_view name, bool colour) {
    if (!colour || name.empty())
        return std::string(name);
    // The hash modulo six indexes kPalette, so equal names always share a code. An empty name was
    // returned bare above, so no codes wrap nothing.
    std::string_view code = kPalette[nameHash(name) % kPalette.size()];
    std::string out;
    out.reserve(code.size() + name.size() + kReset.size());
    out.append(code).append(name).append(kReset);
    return out;
}

std::string markMatch(std::string_view words, bool colour) {
    std::string out;
    if (!colour)
        return out.append("[").append(words).append("]");
    out.reserve(kReverse.size() + words.size() + kReset.size());
    return out.append(kReverse).append(words).append(kReset);
}

}  // namespace app
