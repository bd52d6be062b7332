#pragma once
// Small valid pictures made in code, for the demo data and the auto-responder.

#include <cstdint>
#include <string>

namespace quorvel_sim {

// A PNG file (8-bit RGB) with a colour gradient and a disc; `variant` changes the colours.
std::string makePng(int width, int height, uint32_t variant);

}  // namespace quorvel_sim
