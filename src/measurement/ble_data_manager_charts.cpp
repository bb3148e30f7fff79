// BLEDataManager's spectrum drawing, fed to the charts by its ChartFeed: the live chart of the
// last 60 seconds, the 140-second chart of a stored record, and the end of the live display.
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"

namespace kzc::measurement {

display::ChartTargets BLEDataManager::chartTargets() const {
    return {surfaceCharts[0].get(), surfaceCharts[1].get(), gridManager.get(), timeGridManager.get()};
}

void BLEDataManager::draw3DFFTChart() {
    chartFeed_.drawLive(
        chartTargets(), ch1_3DFFTArray, ch2_3DFFTArray,
        {FFT3DViewPortLeft, FFT3DViewPortWidth, FFT3DcurrentIndex, scopeStartTime, scopeEndTime});
}

void BLEDataManager::draw3DFFT140Chart() {
    chartFeed_.drawStored(chartTargets(), ch1_3DFFTArray, ch2_3DFFTArray, scopeStartTime, scopeEndTime);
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
    display::ChartFeed::clear(chartTargets());
}

}  // namespace kzc::measurement
