// BLEDataManager: starting the scripted measurement (flow/MeasurementFlow) on this component, and
// the steps it takes that need more than a call of the facade's own operations.
#include "display/surface_chart.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/native/signal_library_check.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"
#include "sound/sound_manager.h"

namespace kzc::measurement {

void BLEDataManager::stopEffects() {
    if (sound::SoundManager* s = sound::SoundManager::instance.get()) s->StopAllSE();
}

// Starts the flow only after three checks: no measurement running, signal libraries usable,
// headband connected. A refused start leaves any earlier failure text in place.
void BLEDataManager::MeasureFlowStart() {
    if (flowRunning()) {
        kzc::Debug::log("MeasureFlowStart ignored: a measurement is already running");
        return;
    }
    if (Status libraries = native::checkSignalLibraries(); !libraries) {
        kzc::Debug::log("Measurement not started: " + libraries.error());
        if (BM) BM->ShowErrorMsg(std::string(kLibraryMissingText) + libraries.error());
        return;
    }
    // Update acts on a lost headband only while a flow runs, so a connection lost before the start
    // has to be caught here.
    if (headbandLost()) {
        stopForLostHeadband();
        return;
    }
    // Both failure texts must be emptied before the flow starts. stoppedBySignalFailure reports a
    // stop on either one, and stopForSignalFailure ignores a new failure while signalFailure_
    // still holds an old one.
    signalFailure_.clear();
    if (headset::SampleStream* s = stream()) s->clearSignalFailure();
    // Arms the headband check in Update; stopForLostHeadband disarms it, so one loss is handled
    // once.
    needsHeadband_ = true;
    flowTask_ = startCoroutine(flow_.run());
}

void BLEDataManager::OnClickThread_Start2() {
    if (!BM) return;
    BM->ShowLabelManager();
    BM->ShowTimeLabelManager();
    BM->ShowFFT3DBox();
}

shell::KZCManager* BLEDataManager::screen() const {
    return BM.get();
}

service::AnalysisRequest* BLEDataManager::analysis() const {
    return analysisRequest.get();
}

flow::PhaseCounters BLEDataManager::counters() {
    return {count,         totalCount,         isMeasureCouroutineComplete,
            restStateBool, attentionStateBool, concentrationStateBool};
}

void BLEDataManager::showNotice(const char* text) {
    if (noticeText) noticeText->text = text;
}

// Empty chart slots are skipped.
void BLEDataManager::initSurfaceCharts() {
    for (auto& chart : surfaceCharts) {
        if (chart) chart->Init();
    }
}

// The number is stored first, so PrepareNextPicture already runs with the new value.
void BLEDataManager::preparePictures(int ahead) {
    picturesAhead_ = ahead;
    PrepareNextPicture();
}

}  // namespace kzc::measurement
