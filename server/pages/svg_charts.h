// Inline SVG charts for the result page. Every text put into a chart is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kzc::server {

// A heat map: rows[s][k] is the level (dB) of second s at k Hz; time runs right, frequency up.
std::string spectrogramSvg(const std::vector<std::vector<double>>& rows, std::string_view title);

struct BarGroup {
    std::string label;
    std::string secondLine;  // drawn under the label, smaller
    double eyesOpen = 0;
    double eyesClosed = 0;
};
// Pairs of bars per band: eyes open (mean of both stretches) against eyes closed, on an axis with
// round ticks and their values.
std::string bandBarsSvg(const std::vector<BarGroup>& groups, std::string_view unit);

// Round steps for an axis from 0 to at least `maxValue`: 1, 2 or 5 times a power of ten, about
// `wanted` of them; the values from 0 up to the first at or above `maxValue`.
std::vector<double> axisTicks(double maxValue, int wanted = 4);
// The 10 × 6 grid of a phase's 60 steps, successful steps filled.
std::string successGridSvg(const std::vector<int>& steps);

// A head seen from above, filled with `color`, the value printed under it.
std::string headSvg(std::string_view color, std::string_view valueText, std::string_view caption);

}  // namespace kzc::server
