// BLEDataManager: the scripted measurement (introduction, background phase, three scored
// phases, record, upload) and its four phase tasks, each polling the stream every 0.1 s.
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

using sound::SoundManager;

namespace {

constexpr double kPollSeconds = 0.1;

SoundManager* sounds() {
    return SoundManager::instance.get();
}

const char* trueFalse(bool b) {
    return b ? "True" : "False";
}

}  // namespace

void BLEDataManager::stopEffects() {
    if (SoundManager* s = sounds()) s->StopAllSE();
}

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
    if (headbandLost()) {
        stopForLostHeadband();
        return;
    }
    signalFailure_.clear();
    if (headset::SampleStream* s = stream()) s->clearSignalFailure();
    needsHeadband_ = true;
    flowTask_ = startCoroutine(MeasureFlow());
}

void BLEDataManager::OnClickThread_Start2() {
    if (!BM) return;
    BM->ShowLabelManager();
    BM->ShowTimeLabelManager();
    BM->ShowFFT3DBox();
}

engine::Task BLEDataManager::MeasureFlow() {
    auto setNotice = [this](const char* text) {
        kzc::CallTrace::note(std::string("text ") + text);
        if (noticeText) noticeText->text = text;
    };

    // 0: introduction
    Close3DFFTGraph();
    BDMInitialization();
    recordSaveFailed_ = false;
    showGuide(true);
    _ChangeIndicatorImage(BackgroundMeasure);
    setNotice("开始背景脑电检测。");
    if (SoundManager* s = sounds()) s->PlayGuideSound();
    co_await engine::WaitForSeconds(14);

    // 1: background phase
    showGuide(false);
    stopEffects();
    OnClickThread_Start2();
    totalCount = openEye1Time + closeEyeTime + openEye2Time;
    kzc::Debug::log("total Count, count, isMeasureCouroutineComplete : " + std::to_string(totalCount) + "  " +
                    std::to_string(count) + " " + trueFalse(isMeasureCouroutineComplete));
    co_await startCoroutine(BackgroundPhase());
    if (!signalFailure_.empty()) co_return;

    // 2: rest notice
    _ChangeIndicatorImage(StateMeasure);
    setStreamGate(true, true);
    if (BM) {
        BM->HideBoxPainting();
        BM->HideFFT3DBox();
        BM->HideLeftCamera();
        BM->HideRightCamera();
    }
    showGuide(true);
    stopEffects();
    if (SoundManager* s = sounds()) s->PlayRestNoticeSound();
    setNotice("请以放松的姿势看着屏幕。 现在开始分析放松状态。");
    co_await engine::WaitForSeconds(3);

    // 3: rest phase
    showGuide(false);
    stopEffects();
    co_await startCoroutine(RestPhase());
    if (!signalFailure_.empty()) co_return;

    // 4: attention notice
    if (BM) BM->HideBoxPainting();
    stopEffects();
    if (SoundManager* s = sounds()) s->PlayAttentionNoticeSound();
    showGuide(true);
    setNotice("现在开始分析注意力状态。");
    co_await engine::WaitForSeconds(5);

    // 5: attention phase
    if (BM) BM->ShowBoxPainting();
    showGuide(false);
    co_await startCoroutine(AttentionPhase());
    if (!signalFailure_.empty()) co_return;

    // 6: concentration notice
    if (BM) BM->HideBoxPainting();
    stopEffects();
    if (SoundManager* s = sounds()) s->PlayConcentrationNoticeSound();
    showGuide(true);
    setNotice(" 现在开始测量专注力状态。");
    co_await engine::WaitForSeconds(5);

    // 7: concentration phase (its end writes the record)
    if (BM) BM->ShowBoxPainting();
    showGuide(false);
    co_await startCoroutine(ConcentrationPhase());
    needsHeadband_ = false;
    if (!signalFailure_.empty()) co_return;

    if (recordSaveFailed_) {
        // Without a record there is nothing to upload: say so and end here.
        Close3DFFTGraph();
        if (BM) BM->HideBoxPainting();
        stopEffects();
        kzc::Debug::log("Measurement ended without upload: the record could not be written");
        if (BM) BM->ShowErrorMsg("记录文件保存失败，请检查存储空间。");
        co_return;
    }

    // 8: closing text
    _ChangeIndicatorImage(RequsetAnalysis);
    Close3DFFTGraph();
    if (BM) BM->HideBoxPainting();
    stopEffects();
    showGuide(true);
    setNotice("脑功能测量已完成，辛苦了。");
    kzc::Debug::log("BLEDAta savefileName : " + shell::KZCManager::saveFileName);
    shell::KZCManager::savePath =
        engine::Engine::current().application().persistentDataPath + "/" + shell::KZCManager::saveFileName;
    co_await engine::WaitForSeconds(3);

    // 9: upload
    showGuide(false);
    if (analysisRequest) {
        kzc::CallTrace::note("show " + analysisRequest->gameObject().name);
        analysisRequest->gameObject().setActive(true);
        co_await startCoroutine(analysisRequest->RequestAnalysis());
    }

    // 10: result
    _ChangeIndicatorImage(Result);
    kzc::Debug::log("RequestAnalysis task ended");
}

void BLEDataManager::runPerBlockBackground() {
    const std::int32_t before = count;
    if (!storeBlock()) return;
    backgroundBookkeeping();
    // The 40th block ends the first eyes-open stretch, the 100th the eyes-closed one.
    if (SoundManager* s = sounds()) {
        if (before == openEye1Time - 1) s->PlayCloseEyeSound();
        if (before == openEye1Time + closeEyeTime - 1) s->PlayOpenEyeSound();
    }
    FFTandBandTrigger();
}

void BLEDataManager::runPerBlockScored() {
    if (storeBlock()) drawBoxPainting();
}

engine::Task BLEDataManager::PollPhase(Step endActions, Step perBlock) {
    co_await engine::WaitForSeconds(kPollSeconds);
    for (;;) {
        if (stoppedBySignalFailure()) co_return;
        if (count >= totalCount) {
            isMeasureCouroutineComplete = true;
            (this->*endActions)();
        }
        if (blockAvailable()) (this->*perBlock)();
        if (isMeasureCouroutineComplete) co_return;
        co_await engine::WaitForSeconds(kPollSeconds);
    }
}

void BLEDataManager::endBackground() {
    kzc::Debug::log("isBackgroundMeasureComplete");
}

// The rest and attention phases end alike: the stream stops and the next phase's picture is made.
void BLEDataManager::endScoredPhase() {
    setStreamGate(true, true);
    DestroyImages();
    BoxPaintingInit();
    kzc::Debug::log("isBackgroundMeasureComplete2");
}

void BLEDataManager::endConcentration() {
    setStreamGate(true, true);
    DestroyImages();
    BoxPaintingInit();
    restStateBool = attentionStateBool = concentrationStateBool = false;
    // The record is read now and written by a writer thread; the concentration phase ends once
    // it is on the disk.
    recordSaveFailed_ = !BeginBasicTestSave();
}

engine::Task BLEDataManager::BackgroundPhase() {
    setStreamGate(false, false);
    // The rest phase's picture is decoded during the background phase, and each later one during
    // the phase before it.
    picturesAhead_ = 4;
    PrepareNextPicture();
    for (auto& chart : surfaceCharts) {
        if (chart) chart->Init();
    }
    if (BM) {
        BM->ShowRightCamera();
        BM->ShowLeftCamera();
    }
    count = 0;
    isMeasureCouroutineComplete = false;
    co_await startCoroutine(
        PollPhase(&BLEDataManager::endBackground, &BLEDataManager::runPerBlockBackground));
}

engine::Task BLEDataManager::RestPhase() {
    kzc::Debug::log("rest State Measure Start");
    BoxPaintingInit();
    setStreamGate(false, false);
    restStateBool = true;
    attentionStateBool = false;
    isMeasureCouroutineComplete = false;
    totalCount += controlAbilityMeasureTime;
    co_await startCoroutine(PollPhase(&BLEDataManager::endScoredPhase, &BLEDataManager::runPerBlockScored));
}

engine::Task BLEDataManager::AttentionPhase() {
    kzc::Debug::log("attention State Measure Start");
    setStreamGate(false, false);
    totalCount += controlAbilityMeasureTime;
    kzc::Debug::log("attention State totalCount : " + std::to_string(totalCount) +
                    "   count : " + std::to_string(count));
    restStateBool = false;
    attentionStateBool = true;
    isMeasureCouroutineComplete = false;
    co_await startCoroutine(PollPhase(&BLEDataManager::endScoredPhase, &BLEDataManager::runPerBlockScored));
}

engine::Task BLEDataManager::ConcentrationPhase() {
    setStreamGate(false, false);
    restStateBool = false;
    attentionStateBool = false;
    concentrationStateBool = true;
    totalCount += controlAbilityMeasureTime;
    isMeasureCouroutineComplete = false;
    co_await startCoroutine(PollPhase(&BLEDataManager::endConcentration, &BLEDataManager::runPerBlockScored));
    if (!isMeasureCouroutineComplete || recordSaveFailed_) co_return;
    while (!BasicTestSaveDone()) co_await engine::NextFrame{};
    recordSaveFailed_ = !FinishBasicTestSave();
}

}  // namespace kzc::measurement
