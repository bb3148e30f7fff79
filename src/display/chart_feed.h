// Feeds the two spectrum surfaces, the grid and the time labels from a measurement's spectrum
// buffers: the live chart of the last 60 seconds and the 140-second chart of a stored record.
#pragma once

#include <span>

#include "display/chart_drawing.h"

namespace kzc::display {

// Where the live chart stands: the viewport, the spectra written so far, the marked scope.
struct LiveChartPosition {
    int viewPortLeft = 0;
    int viewPortWidth = kLiveViewWidth;
    int fftCurrentIndex = 0;
    int scopeStartTime = 0;
    int scopeEndTime = 0;
};

class ChartFeed {
  public:
    // Each draws only when the engine draws frames: surfaces, grid and labels are only seen.
    void drawLive(const ChartTargets& targets, std::span<const double> ch1Spectra,
                  std::span<const double> ch2Spectra, const LiveChartPosition& at);
    void drawStored(const ChartTargets& targets, std::span<const double> ch1Spectra,
                    std::span<const double> ch2Spectra, int scopeStartTime, int scopeEndTime);
    // Takes the drawn surfaces, grid and labels down.
    static void clear(const ChartTargets& targets);

  private:
    // The value lists, kept for the next redraw.
    ChartScratch scratch_;
};

}  // namespace kzc::display
