/*
 * Turns a stretch of the two spectrum buffers into a redraw of both surfaces, the grids and the
 * time labels. A window is chosen first, by liveChartWindow or by the caller; drawSpectrumCharts
 * then copies it, with values limited, into the scratch lists and hands these to the charts.
 */
#include "display/chart_drawing.h"

#include <algorithm>

#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"

namespace kzc::display {

ChartWindow liveChartWindow(int viewPortLeft, int viewPortWidth, int fftCurrentIndex) {
    ChartWindow w;
    w.end = viewPortLeft;
    // With a width of 1860, an end of 1891 gives [31, 1891), while an end of 62 gives [0, 62).
    if (w.end > kLiveFirstScrollEnd) {
        w.start = w.end - viewPortWidth;
    } else {
        w.start = 0;
        if (w.end == 0) w.end = fftCurrentIndex < 311 ? fftCurrentIndex : 0;
    }
    return w;
}

void appendLimited(std::span<const double> source, ChartWindow window, std::vector<double>& out) {
    const int size = static_cast<int>(source.size());
    const auto start = static_cast<std::size_t>(std::clamp(window.start, 0, size));
    // Clamping the end to no less than the start keeps the length from going negative: 100 values
    // and the window [62, 124) give 38 values, and a window past the buffer gives none.
    const auto end = static_cast<std::size_t>(std::clamp(window.end, static_cast<int>(start), size));
    const std::size_t before = out.size();
    out.resize(before + (end - start));
    const double* __restrict from = source.data() + start;
    // Taken after the resize, which may move the list; source must not lie inside out.
    double* __restrict to = out.data() + before;
    for (std::size_t i = 0; i < end - start; ++i) to[i] = from[i] < kValueLimit ? from[i] : kLimitedValue;
}

ChartScratch::ChartScratch() {
    ch1.reserve(kStoredChartEnd + kHzRows);
    ch2.reserve(kStoredChartEnd + kHzRows);
}

void drawSpectrumCharts(const ChartTargets& targets, std::span<const double> ch1Spectra,
                        std::span<const double> ch2Spectra, ChartWindow window, int seconds,
                        int scopeStartTime, int scopeEndTime, ChartScratch& scratch) {
    // Clearing keeps the reserved memory, and without it appendLimited would add to the previous
    // redraw's values.
    scratch.ch1.clear();
    scratch.ch2.clear();
    appendLimited(ch1Spectra, window, scratch.ch1);
    appendLimited(ch2Spectra, window, scratch.ch2);
    if (targets.ch1) targets.ch1->UpdateChart(scratch.ch1, scopeStartTime, scopeEndTime, seconds);
    if (targets.ch2) targets.ch2->UpdateChart(scratch.ch2, scopeStartTime, scopeEndTime, seconds);
    if (targets.grid) {
        targets.grid->DestroyGrid();
        targets.grid->CreateGrid(seconds);
        targets.grid->Create2chGrid(seconds);
    }
    if (targets.labels) {
        targets.labels->DestroyLabel();
        targets.labels->createLabel(seconds);
    }
}

}  // namespace kzc::display
