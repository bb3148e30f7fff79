/*
 * Draws the report's charts as inline SVG text. Each function sets its layout in viewBox units,
 * where y grows downwards, and appends shapes in painting order, so later ones cover earlier ones.
 * The spectrogram stretches its colours between its own lowest and highest value, while the bar
 * chart takes its scale from axisTicks. The success grid and the head have fixed sizes. Titles,
 * labels and captions passed in are escaped here, so callers hand them over raw.
 */
#include "server/pages/svg_charts.h"

#include <algorithm>
#include <cmath>

#include "server/pages/color_scale.h"
#include "server/pages/html.h"

namespace kzc::server {
namespace {

std::string num(double v) {
    return fixed(v, 1);
}

}  // namespace

std::string spectrogramSvg(const std::vector<std::vector<double>>& rows, std::string_view title) {
    const double left = 40, top = 24, cellW = 4, cellH = 6;
    const std::size_t seconds = rows.size();
    // The first row sets the number of bins: longer rows are cut to it and shorter ones leave
    // their top cells blank.
    const std::size_t bins = seconds ? rows[0].size() : 0;
    double lo = 1e300, hi = -1e300;
    for (const auto& r : rows)
        for (double v : r) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // Equal values would make the division below 0 / 0. If all are 5, hi becomes 6 and each cell
    // gets the lowest colour. With no values at all, no cell is drawn and the range is not used.
    if (!(hi > lo)) hi = lo + 1;
    const double width = left + cellW * static_cast<double>(seconds) + 10;
    const double height = top + cellH * static_cast<double>(bins) + 34;
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(width) + " " +
                    num(height) + "\" role=\"img\" aria-label=\"" + escapeHtml(title) + "\">";
    s += "<text x=\"" + num(left) + "\" y=\"16\" font-size=\"12\">" + escapeHtml(title) + "</text>";
    for (std::size_t t = 0; t < seconds; ++t) {
        for (std::size_t k = 0; k < bins && k < rows[t].size(); ++k) {
            // Maps lo..hi onto the colour rows 1 to 20. The factor is just under 20 so that the
            // highest value gives floor(19.999) + 1 = 20; a factor of 20 would give 21. The middle
            // of the range lands in row 10.
            int row = 1 + static_cast<int>(std::floor((rows[t][k] - lo) / (hi - lo) * 19.999));
            double x = left + cellW * static_cast<double>(t);
            // Bin 0 belongs at the bottom, so the index is flipped: with 31 bins, bin 0 is at y =
            // 204 and bin 30 at y = 24.
            double y = top + cellH * static_cast<double>(bins - 1 - k);
            // The extra 0.3 makes neighbouring cells overlap, which hides the thin seams a
            // renderer may leave between them.
            s += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(cellW + 0.3) +
                 "\" height=\"" + num(cellH + 0.3) + "\" fill=\"" + cssColor(scaleColor(row)) + "\"/>";
        }
    }
    const double bottom = top + cellH * static_cast<double>(bins);
    for (int hz = 0; hz <= 30; hz += 10) {
        // Takes bin k as k Hz and aims at the middle of its cell: with 31 bins, 0 Hz is at 207,
        // halfway down the cell from 204 to 210.
        double y = top + cellH * (static_cast<double>(bins) - 0.5 - hz);
        s += "<text x=\"" + num(left - 4) + "\" y=\"" + num(y + 4) +
             "\" font-size=\"10\" text-anchor=\"end\">" + std::to_string(hz) + "</text>";
    }
    // The time labels and the marks below are fixed to a 140-second recording, whereas the width
    // follows the number of rows. The two fit when there are 140 rows.
    for (int sec = 0; sec <= 140; sec += 20) {
        double x = left + cellW * sec;
        s += "<text x=\"" + num(x) + "\" y=\"" + num(bottom + 14) +
             "\" font-size=\"10\" text-anchor=\"middle\">" + std::to_string(sec) + "</text>";
    }
    s += "<text x=\"" + num(left) + "\" y=\"" + num(bottom + 30) +
         "\" font-size=\"11\">时间 (秒) · 纵轴 频率 (Hz) · 睁眼 0-40 秒，闭眼 40-100 秒，睁眼 100-140 "
         "秒</text>";
    // Drawn after the cells so that the dashed lines stay visible. Seconds 40 and 100 are at x =
    // 200 and 440.
    for (int mark : {40, 100}) {
        double x = left + cellW * mark;
        s += "<line x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" + num(x) + "\" y2=\"" + num(bottom) +
             "\" stroke=\"#fff\" stroke-dasharray=\"3 3\"/>";
    }
    s += "</svg>";
    return s;
}

// Returns ticks from 0 in steps of 1, 2 or 5 times a power of ten, up to the first one that
// reaches `maxValue`. For 37 with five steps wanted, raw is 7.4 and power 1, so the step is 10 and
// the ticks are 0, 10, 20, 30, 40.
std::vector<double> axisTicks(double maxValue, int wanted) {
    // Written as a negation so that NaN is caught along with zero and negative values; the
    // logarithm below needs a positive finite number.
    if (!(maxValue > 0) || !std::isfinite(maxValue)) maxValue = 1;
    const double raw = maxValue / std::max(wanted, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays in force if rounding in the logarithm leaves no multiple at or above raw.
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    std::vector<double> ticks;
    for (int i = 0;; ++i) {
        ticks.push_back(step * i);
        // The small tolerance stops rounding from adding a needless tick when a step falls a hair
        // short of the maximum. As the maximum is positive, there are at least two ticks, 0 and
        // one step.
        if (step * i >= maxValue * (1 - 1e-12)) break;
    }
    return ticks;
}

std::string bandBarsSvg(const std::vector<BarGroup>& groups, std::string_view unit) {
    const double left = 56, top = 30, plotH = 180, groupW = 70, barW = 24;
    double maxValue = 0;
    for (const auto& g : groups) maxValue = std::max({maxValue, g.eyesOpen, g.eyesClosed});
    const std::vector<double> ticks = axisTicks(maxValue);
    // Bars are scaled to the last tick and not to the largest value, so they line up with the grid
    // lines and stay within the plot.
    const double axisTop = ticks.back() > 0 ? ticks.back() : 1;
    // The step decides the decimals on the axis: 20 needs none, 0.5 needs one and 0.05 needs two.
    const int decimals = ticks.size() > 1 && ticks[1] < 1 ? (ticks[1] < 0.1 ? 2 : 1) : 0;
    const double width = left + groupW * static_cast<double>(groups.size()) + 10;
    const double height = top + plotH + 44;
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(width) + " " +
                    num(height) + "\" role=\"img\" aria-label=\"频段功率\">";
    s += "<rect x=\"" + num(left) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"#457b9d\"/><text x=\"" +
         num(left + 16) + "\" y=\"16\" font-size=\"11\">睁眼</text>";
    s += "<rect x=\"" + num(left + 70) +
         "\" y=\"6\" width=\"12\" height=\"12\" fill=\"#e76f51\"/><text x=\"" + num(left + 86) +
         "\" y=\"16\" font-size=\"11\">闭眼</text>";
    s += "<text x=\"" + num(left + 140) + "\" y=\"16\" font-size=\"11\">" + escapeHtml(unit) + "</text>";
    const double base = top + plotH;
    for (double tick : ticks) {
        // With a top tick of 40, the tick at 10 is 45 units above the base line, at y = 165. The
        // bar heights below use the same scale.
        const double y = base - plotH * tick / axisTop;
        s += "<line x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(width - 10) + "\" y2=\"" +
             num(y) + "\" stroke=\"" + (tick == 0 ? "#333" : "#d0d5dd") + "\"/>";
        s += "<text x=\"" + num(left - 4) + "\" y=\"" + num(y + 4) +
             "\" font-size=\"10\" text-anchor=\"end\">" + fixed(tick, decimals) + "</text>";
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        // The two bars and their gap take 50 of the group's 70 units; the rest separates the
        // groups.
        double x = left + groupW * static_cast<double>(i) + 8;
        double hOpen = plotH * g.eyesOpen / axisTop, hClosed = plotH * g.eyesClosed / axisTop;
        // An SVG rectangle hangs from its top edge, so y is the base minus the height. The title
        // element shows the exact value when the pointer rests on the bar.
        s += "<rect x=\"" + num(x) + "\" y=\"" + num(base - hOpen) + "\" width=\"" + num(barW) +
             "\" height=\"" + num(hOpen) + "\" fill=\"#457b9d\"><title>" + escapeHtml(g.label) + " 睁眼 " +
             fixed(g.eyesOpen, 2) + "</title></rect>";
        s += "<rect x=\"" + num(x + barW + 2) + "\" y=\"" + num(base - hClosed) + "\" width=\"" + num(barW) +
             "\" height=\"" + num(hClosed) + "\" fill=\"#e76f51\"><title>" + escapeHtml(g.label) + " 闭眼 " +
             fixed(g.eyesClosed, 2) + "</title></rect>";
        s += "<text x=\"" + num(x + barW) + "\" y=\"" + num(base + 14) +
             "\" font-size=\"10\" text-anchor=\"middle\">" + escapeHtml(g.label) + "</text>";
        if (!g.secondLine.empty())
            s += "<text x=\"" + num(x + barW) + "\" y=\"" + num(base + 27) +
                 "\" font-size=\"9\" text-anchor=\"middle\" fill=\"#556\">" + escapeHtml(g.secondLine) +
                 "</text>";
    }
    s += "</svg>";
    return s;
}

std::string successGridSvg(const std::vector<int>& steps) {
    const double cell = 22;
    std::vector<bool> hit(60, false);
    // Steps count from 1. Values outside 1 to 60 are ignored, which keeps the index inside `hit`,
    // and a repeated step fills the same cell again.
    for (int st : steps)
        if (st >= 1 && st <= 60) hit[static_cast<std::size_t>(st - 1)] = true;
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(cell * 10 + 2) + " " +
                    num(cell * 6 + 2) + "\" role=\"img\" aria-label=\"成功格\">";
    for (int i = 0; i < 60; ++i) {
        const int column = i % 10, row = i / 10;  // ten cells a row
        // Second 1 is at the top left. Second 23 has i = 22, so column 2 and row 2, with its
        // corner at 45, 45.
        double x = 1 + cell * column, y = 1 + cell * row;
        s += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(cell - 2) + "\" height=\"" +
             num(cell - 2) + "\" rx=\"3\" fill=\"" +
             (hit[static_cast<std::size_t>(i)] ? "#2a9d8f" : "#e5e7eb") + "\"><title>" +
             std::to_string(i + 1) + "</title></rect>";
    }
    s += "</svg>";
    return s;
}

std::string headSvg(std::string_view color, std::string_view valueText, std::string_view caption) {
    std::string s =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"head\" viewBox=\"0 0 80 100\" width=\"80\" "
        "role=\"img\" "
        "aria-label=\"" +
        escapeHtml(caption) + "\">";
    // Nose and ears come before the circle, which then covers their inner edges so that the shapes
    // read as one outline.
    s += "<path d=\"M34 10 L40 2 L46 10 Z\" fill=\"" + escapeHtml(color) + "\" stroke=\"#333\"/>";
    s += "<ellipse cx=\"8\" cy=\"40\" rx=\"5\" ry=\"9\" fill=\"" + escapeHtml(color) + "\" stroke=\"#333\"/>";
    s +=
        "<ellipse cx=\"72\" cy=\"40\" rx=\"5\" ry=\"9\" fill=\"" + escapeHtml(color) + "\" stroke=\"#333\"/>";
    s += "<circle cx=\"40\" cy=\"40\" r=\"31\" fill=\"" + escapeHtml(color) + "\" stroke=\"#333\"/>";
    // The circle ends at y = 71, so both lines of text fit below it within the height of 100.
    s += "<text x=\"40\" y=\"86\" font-size=\"12\" text-anchor=\"middle\">" + escapeHtml(valueText) +
         "</text>";
    s += "<text x=\"40\" y=\"98\" font-size=\"9\" text-anchor=\"middle\" fill=\"#556\">" +
         escapeHtml(caption) + "</text>";
    s += "</svg>";
    return s;
}

}  // namespace kzc::server
