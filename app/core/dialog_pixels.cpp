#include "app/core/dialog_pixels.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app {
namespace {

// Templates are the plug-in's data: every sum and product is taken in 64 bits
// and clamped back, so that no value overflows.
int clampToInt(int64_t value, int64_t lowest = std::numeric_limits<int>::min()) {
    return static_cast<int>(std::clamp<int64_t>(value, lowest, std::numeric_limits<int>::max()));
}

// units * numerator / denominator, rounded to nearest, halves away from zero.
int64_t scale(int64_t units, int numerator, int denominator) {
    const int64_t product = units * numerator;
    const int64_t half = denominator / 2;
    return product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
}

int64_t horizontal(int64_t units) {
    return scale(units, kBaseUnitXPixels, 4);
}

int64_t vertical(int64_t units) {
    return scale(units, kBaseUnitYPixels, 8);
}

}  // namespace

int horizontalPixels(int dialogUnits) {
    return clampToInt(horizontal(dialogUnits));
}

int verticalPixels(int dialogUnits) {
    return clampToInt(vertical(dialogUnits));
}

DialogRect toPixels(const DialogRect& units) {
    const int64_t left = horizontal(units.x);
    const int64_t top = vertical(units.y);
    const int64_t right = horizontal(int64_t{units.x} + units.width);
    const int64_t bottom = vertical(int64_t{units.y} + units.height);
    // A negative size in the template draws nothing.
    return {clampToInt(left), clampToInt(top), clampToInt(right - left, 0),
            clampToInt(bottom - top, 0)};
}

}  // namespace app
