// The drawing of both spectrum surfaces with their grid lines and time labels from the two
// spectrum buffers (31 values per second, oldest first). BLEDataManager's chart operations and
// the surface render tool both go through here.
#pragma once

#include <span>
#include <vector>

namespace kzc::display {

class SurfaceChart;
class GridManager;
class TimeGrid;

inline constexpr int kHzRows = 31;
inline constexpr int kLiveViewWidth = 1860;       // 60 seconds of the live chart
inline constexpr int kLiveFirstScrollEnd = 1860;  // beyond this end the live window scrolls
inline constexpr int kStoredChartEnd = 4340;      // 140 seconds of a stored record
inline constexpr int kStoredChartSeconds = 140;
inline constexpr double kValueLimit = 50;  // values at or above are drawn as 49
inline constexpr double kLimitedValue = 49;

// The stretch [start, end) of the spectrum buffers that the live chart shows.
struct ChartWindow {
    int start = 0;
    int end = 0;
};

// end = viewPortLeft; past 60 seconds the window is the last viewPortWidth values, before that
// it starts at 0; an unset end (0) falls back to the write position while it is below 311.
ChartWindow liveChartWindow(int viewPortLeft, int viewPortWidth, int fftCurrentIndex);

// Appends source[start, end) to out, each value as is when below 50 and as 49 otherwise (NaN
// included). The window is kept inside the buffer.
void appendLimited(std::span<const double> source, ChartWindow window, std::vector<double>& out);

struct ChartTargets {
    SurfaceChart* ch1 = nullptr;
    SurfaceChart* ch2 = nullptr;
    GridManager* grid = nullptr;
    TimeGrid* labels = nullptr;
};

// The two value lists, kept between redraws so that a redraw allocates no buffers.
struct ChartScratch {
    std::vector<double> ch1, ch2;
    ChartScratch();
};

// Redraws both surfaces from the window, then rebuilds the grids and labels for seconds.
void drawSpectrumCharts(const ChartTargets& targets, std::span<const double> ch1Spectra,
                        std::span<const double> ch2Spectra, ChartWindow window, int seconds,
                        int scopeStartTime, int scopeEndTime, ChartScratch& scratch);

}  // namespace kzc::display
