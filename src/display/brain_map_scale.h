// The brain map's 20-row colour scale and its fixed-point value texts.
#pragma once

#include <string>

#include "platform/engine/math_types.h"

namespace kzc::display {

// Row 1-20 of an absolute value: row k holds 0.5 (k - 1) < a <= 0.5 k; row 1 everything up to
// 0.5, row 20 everything above 9.5 and NaN.
int absoluteRow(float a);
// The same for a relative value in steps of 2.5 (row 20 above 47.5 and NaN).
int relativeRow(float r);
// The colour of row 1-20 (opaque).
engine::Color rowColor(int row);

// Fixed point with `decimals` decimals, "." as decimal point whatever the locale; exact halves
// round away from zero. NaN reads "NaN", infinities "Infinity" / "-Infinity".
std::string formatFixed(float value, int decimals);

}  // namespace kzc::display
