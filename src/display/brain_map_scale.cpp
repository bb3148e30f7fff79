#include "display/brain_map_scale.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kzc::display {

namespace {

constexpr int kRows = 20;

constexpr std::array<std::array<int, 3>, kRows> kScale{{
    {28, 23, 95},    {19, 48, 147},   {15, 87, 195},   {12, 124, 237},  {36, 152, 240},
    {65, 175, 228},  {95, 199, 217},  {116, 215, 194}, {129, 225, 167}, {141, 238, 141},
    {161, 243, 124}, {194, 238, 122}, {228, 230, 119}, {255, 217, 114}, {254, 177, 95},
    {254, 140, 78},  {253, 106, 62},  {251, 91, 56},   {249, 75, 50},   {252, 59, 43},
}};

// Comparisons only, so NaN falls through to the last row.
int rowOf(float value, float step) {
    for (int k = 1; k < kRows; ++k) {
        if (value <= step * static_cast<float>(k)) return k;
    }
    return kRows;
}

}  // namespace

int absoluteRow(float a) {
    return rowOf(a, 0.5f);
}

int relativeRow(float r) {
    return rowOf(r, 2.5f);
}

engine::Color rowColor(int row) {
    const auto& c = kScale[static_cast<std::size_t>(row < 1 ? 0 : row > kRows ? kRows - 1 : row - 1)];
    return engine::Color::rgb255(c[0], c[1], c[2]);
}

std::string formatFixed(float value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    double v = value;
    // A float times 10^decimals (decimals <= 6) is exact in a double, so an exact half is seen
    // as one and moved off the tie, away from zero.
    const double scaled = v * std::pow(10.0, decimals);
    if (std::abs(scaled - std::trunc(scaled)) == 0.5) v = std::nextafter(v, v > 0 ? INFINITY : -INFINITY);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

}  // namespace kzc::display
