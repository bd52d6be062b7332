// Dialog units to pixels, the same for every face that draws a page.
//
// A template places its controls in dialog units: a horizontal unit is a
// quarter of the average character width of the page's font, a vertical unit
// an eighth of its line height. The pages are drawn with a 13 px sans-serif
// font on 16 px lines (the size of a browser's own controls), whose average
// character is about 7 px wide: so 4 by 8 units are 7 by 16 pixels. With
// these, a one-line label (8 units) is exactly one line of text, an edit box
// (12 units) is 24 px, room for that line and its frame, and the longest
// label of the options page fits the width its template gives it.
#pragma once

namespace app {

inline constexpr int kPageFontPixels = 13;
inline constexpr int kPageLineHeightPixels = 16;
// Pixels per 4 horizontal and per 8 vertical dialog units.
inline constexpr int kBaseUnitXPixels = 7;
inline constexpr int kBaseUnitYPixels = kPageLineHeightPixels;

struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DialogRect&, const DialogRect&) = default;
};

// A horizontal or vertical length or position in pixels, rounded to nearest
// (halves away from zero).
int horizontalPixels(int dialogUnits);
int verticalPixels(int dialogUnits);

// Maps the edges, not the sizes, so that controls that meet in dialog units
// meet in pixels too.
DialogRect toPixels(const DialogRect& dialogUnits);

}  // namespace app
