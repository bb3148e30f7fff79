// BLEDataManager's spectrum drawing: the live chart of the last 60 seconds, the 140-second chart
// of a stored record, and the end of the live display.
#include "display/chart_drawing.h"
#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"

namespace kzc::measurement {

namespace {

display::ChartTargets targetsOf(const BLEDataManager& m) {
    return {m.surfaceCharts[0].get(), m.surfaceCharts[1].get(), m.gridManager.get(), m.timeGridManager.get()};
}

// Every drawing runs on the main thread; the value lists are kept for the next redraw.
display::ChartScratch& scratch() {
    static display::ChartScratch lists;
    return lists;
}

}  // namespace

void BLEDataManager::draw3DFFTChart() {
    if (!engine::Engine::current().drawn()) return;  // surfaces, grid and labels are only seen
    const display::ChartWindow window =
        display::liveChartWindow(FFT3DViewPortLeft, FFT3DViewPortWidth, FFT3DcurrentIndex);
    const int seconds = window.end / display::kHzRows;
    display::drawSpectrumCharts(targetsOf(*this), ch1_3DFFTArray, ch2_3DFFTArray, window, seconds,
                                scopeStartTime, scopeEndTime, scratch());
}

void BLEDataManager::draw3DFFT140Chart() {
    if (!engine::Engine::current().drawn()) return;
    display::drawSpectrumCharts(targetsOf(*this), ch1_3DFFTArray, ch2_3DFFTArray,
                                display::ChartWindow{0, display::kStoredChartEnd},
                                display::kStoredChartSeconds, scopeStartTime, scopeEndTime, scratch());
}

void BLEDataManager::Close3DFFTGraph() {
    kzc::CallTrace::note("Close3DFFTGraph");
    // The same stream the flow gates (the headset's, or the one a test or benchmark feeds).
    if (stream()) {
        setStreamGate(true, true);
    } else {
        kzc::Debug::log("Close3DFFTGraph: no headset stream to stop");
    }
    resetChartDisplay(display::kLiveViewWidth);
}

void BLEDataManager::resetChartDisplay(std::int32_t viewWidth) {
    currentIndex = 0;
    FFT3DcurrentIndex = 0;
    totalCount = 0;
    count = 0;
    FFT3DViewPortLeft = 0;
    FFT3DViewPortWidth = viewWidth;
    scopeStartTime = 0;
    scopeEndTime = 0;
    BandcurrentIndex = 0;
    if (auto* grid = gridManager.get()) grid->DestroyGrid();
    if (auto* labels = timeGridManager.get()) labels->DestroyLabel();
    for (auto& chart : surfaceCharts) {
        if (auto* c = chart.get()) c->DestroyMesh();
    }
}

}  // namespace kzc::measurement
