// The brain map's 20-step colour scale, from dark blue through green and yellow to red.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kzc::server {

struct Rgb {
    std::uint8_t r, g, b;
};

// Row 1-20 of a value on a scale of `step` per row: row k holds step·(k-1) < v <= step·k;
// row 1 takes everything up to one step, row 20 everything above 19 steps and NaN.
int scaleRow(double value, double step);
Rgb scaleColor(int row);
inline int absoluteRow(double v) {
    return scaleRow(v, 0.5);
}
inline int relativeRow(double v) {
    return scaleRow(v, 2.5);
}
// "#rrggbb"
std::string cssColor(Rgb c);

}  // namespace kzc::server
