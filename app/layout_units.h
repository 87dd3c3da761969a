// Lengths of the window's layout, given in 1/96 inch, in pixels of a screen.
#pragma once

#include <cmath>

// pixels = units × density / 96, rounded to the nearest integer, halves up.
inline int UnitsToPixels(double units, int dpi) {
    return static_cast<int>(std::floor(units * dpi / 96.0 + 0.5));
}
