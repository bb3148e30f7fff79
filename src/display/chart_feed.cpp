/*
 * Draws a measurement's spectra through drawSpectrumCharts, either as the live window or as a
 * stored record, and clears them again. Both drawing methods share one scratch list pair, so calls
 * on the same ChartFeed must not overlap.
 */
#include "display/chart_feed.h"

#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "platform/engine/engine.h"

namespace kzc::display {

void ChartFeed::drawLive(const ChartTargets& targets, std::span<const double> ch1Spectra,
                         std::span<const double> ch2Spectra, const LiveChartPosition& at) {
    if (!engine::Engine::current().drawn()) return;
    const ChartWindow window = liveChartWindow(at.viewPortLeft, at.viewPortWidth, at.fftCurrentIndex);
    // Counts whole seconds up to the window's end, not its length: [31, 1891) gives 1891 / 31 =
    // 61.
    const int seconds = window.end / kHzRows;
    drawSpectrumCharts(targets, ch1Spectra, ch2Spectra, window, seconds, at.scopeStartTime, at.scopeEndTime,
                       scratch_);
}

void ChartFeed::drawStored(const ChartTargets& targets, std::span<const double> ch1Spectra,
                           std::span<const double> ch2Spectra, int scopeStartTime, int scopeEndTime) {
    if (!engine::Engine::current().drawn()) return;
    // A record shorter than 4340 values is cut to what it holds by appendLimited, but grid and
    // labels still span 140 seconds.
    drawSpectrumCharts(targets, ch1Spectra, ch2Spectra, ChartWindow{0, kStoredChartEnd}, kStoredChartSeconds,
                       scopeStartTime, scopeEndTime, scratch_);
}

void ChartFeed::clear(const ChartTargets& targets) {
    if (targets.grid) targets.grid->DestroyGrid();
    if (targets.labels) targets.labels->DestroyLabel();
    for (SurfaceChart* chart : {targets.ch1, targets.ch2}) {
        if (chart) chart->DestroyMesh();
    }
}

}  // namespace kzc::display
