/*
 * Turns a value into one of 20 scale rows, and a row into a colour and its CSS text.
 */
#include "server/pages/color_scale.h"

#include <cmath>

namespace kzc::server {
namespace {

constexpr std::array<Rgb, 20> kRows{{{28, 23, 95},    {19, 48, 147},   {15, 87, 195},   {12, 124, 237},
                                     {36, 152, 240},  {65, 175, 228},  {95, 199, 217},  {116, 215, 194},
                                     {129, 225, 167}, {141, 238, 141}, {161, 243, 124}, {194, 238, 122},
                                     {228, 230, 119}, {255, 217, 114}, {254, 177, 95},  {254, 140, 78},
                                     {253, 106, 62},  {251, 91, 56},   {249, 75, 50},   {252, 59, 43}}};

}  // namespace

int scaleRow(double value, double step) {
    if (std::isnan(value)) return 20;
    // The first upper bound that holds the value wins: with step 0.5, 0.7 fails 0.5 and passes
    // 1.0, so row 2. Zero and negative values stop at row 1.
    for (int k = 1; k < 20; ++k)
        if (value <= step * k) return k;
    return 20;
}

// Clamping keeps the table index within 0 to 19.
Rgb scaleColor(int row) {
    if (row < 1) row = 1;
    if (row > 20) row = 20;
    return kRows[static_cast<std::size_t>(row - 1)];
}

std::string cssColor(Rgb c) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s = "#";
    // High digit first: {28, 23, 95} gives "#1c175f".
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        s += hex[v >> 4];
        s += hex[v & 15];
    }
    return s;
}

}  // namespace kzc::server
