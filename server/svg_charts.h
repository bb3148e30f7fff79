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
    double eyesOpen = 0;
    double eyesClosed = 0;
};
// Pairs of bars per band: eyes open (mean of both stretches) against eyes closed.
std::string bandBarsSvg(const std::vector<BarGroup>& groups, std::string_view unit);

// The 10 × 6 grid of a phase's 60 steps, successful steps filled.
std::string successGridSvg(const std::vector<int>& steps);

// A head seen from above, filled with `color`, the value printed under it.
std::string headSvg(std::string_view color, std::string_view valueText, std::string_view caption);

}  // namespace kzc::server
