// The scripted measurement and its four phase tasks, each polling the stream every 0.1 s.
#include "flow/measurement_flow.h"

#include "flow/measurement_steps.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"
#include "sound/sound_manager.h"

namespace kzc::flow {

using sound::SoundManager;

namespace {

constexpr double kPollSeconds = 0.1;

SoundManager* sounds() {
    return SoundManager::instance.get();
}

const char* trueFalse(bool b) {
    return b ? "True" : "False";
}

// A phase's outcome: the reason the measurement was stopped, if it was.
Status stoppedFor(const std::string& why) {
    if (why.empty()) return Ok{};
    return fail(why);
}

}  // namespace

engine::Task MeasurementFlow::run() {
    MeasurementSteps& m = steps_;
    engine::Behaviour& owner = m.taskOwner();
    auto setNotice = [&m](const char* text) {
        kzc::CallTrace::note(std::string("text ") + text);
        m.showNotice(text);
    };

    // 0: introduction
    m.Close3DFFTGraph();
    m.BDMInitialization();
    recordSaveFailed_ = false;
    m.showGuide(true);
    m._ChangeIndicatorImage(kIndicatorBackground);
    setNotice("开始背景脑电检测。");
    if (SoundManager* s = sounds()) s->PlayGuideSound();
    co_await engine::WaitForSeconds(14);

    // 1: background phase
    m.showGuide(false);
    m.stopEffects();
    m.OnClickThread_Start2();
    PhaseCounters c = m.counters();
    c.totalCount = kOpenEye1Blocks + kCloseEyeBlocks + kOpenEye2Blocks;
    kzc::Debug::log("total Count, count, isMeasureCouroutineComplete : " + std::to_string(c.totalCount) +
                    "  " + std::to_string(c.count) + " " + trueFalse(c.phaseComplete));
    if (Status phase = co_await owner.startCoroutine(BackgroundPhase()); !phase) co_return;

    // 2: rest notice
    m._ChangeIndicatorImage(kIndicatorState);
    m.setStreamGate(true, true);
    if (shell::KZCManager* screen = m.screen()) {
        screen->HideBoxPainting();
        screen->HideFFT3DBox();
        screen->HideLeftCamera();
        screen->HideRightCamera();
    }
    m.showGuide(true);
    m.stopEffects();
    if (SoundManager* s = sounds()) s->PlayRestNoticeSound();
    setNotice("请以放松的姿势看着屏幕。 现在开始分析放松状态。");
    co_await engine::WaitForSeconds(3);

    // 3: rest phase
    m.showGuide(false);
    m.stopEffects();
    if (Status phase = co_await owner.startCoroutine(RestPhase()); !phase) co_return;

    // 4: attention notice
    if (shell::KZCManager* screen = m.screen()) screen->HideBoxPainting();
    m.stopEffects();
    if (SoundManager* s = sounds()) s->PlayAttentionNoticeSound();
    m.showGuide(true);
    setNotice("现在开始分析注意力状态。");
    co_await engine::WaitForSeconds(5);

    // 5: attention phase
    if (shell::KZCManager* screen = m.screen()) screen->ShowBoxPainting();
    m.showGuide(false);
    if (Status phase = co_await owner.startCoroutine(AttentionPhase()); !phase) co_return;

    // 6: concentration notice
    if (shell::KZCManager* screen = m.screen()) screen->HideBoxPainting();
    m.stopEffects();
    if (SoundManager* s = sounds()) s->PlayConcentrationNoticeSound();
    m.showGuide(true);
    setNotice(" 现在开始测量专注力状态。");
    co_await engine::WaitForSeconds(5);

    // 7: concentration phase (its end writes the record)
    if (shell::KZCManager* screen = m.screen()) screen->ShowBoxPainting();
    m.showGuide(false);
    const Status concentration = co_await owner.startCoroutine(ConcentrationPhase());
    m.releaseHeadband();
    if (!concentration) co_return;

    if (recordSaveFailed_) {
        // Without a record there is nothing to upload: say so and end here.
        m.Close3DFFTGraph();
        if (shell::KZCManager* screen = m.screen()) screen->HideBoxPainting();
        m.stopEffects();
        kzc::Debug::log("Measurement ended without upload: the record could not be written");
        if (shell::KZCManager* screen = m.screen())
            screen->ShowErrorMsg("记录文件保存失败，请检查存储空间。");
        co_return;
    }

    // 8: closing text
    m._ChangeIndicatorImage(kIndicatorAnalysis);
    m.Close3DFFTGraph();
    if (shell::KZCManager* screen = m.screen()) screen->HideBoxPainting();
    m.stopEffects();
    m.showGuide(true);
    setNotice("脑功能测量已完成，辛苦了。");
    kzc::Debug::log("BLEDAta savefileName : " + shell::KZCManager::saveFileName);
    shell::KZCManager::savePath =
        engine::Engine::current().application().persistentDataPath + "/" + shell::KZCManager::saveFileName;
    co_await engine::WaitForSeconds(3);

    // 9: upload
    m.showGuide(false);
    if (service::AnalysisRequest* request = m.analysis()) {
        kzc::CallTrace::note("show " + request->gameObject().name);
        request->gameObject().setActive(true);
        co_await owner.startCoroutine(request->RequestAnalysis());
    }

    // 10: result
    m._ChangeIndicatorImage(kIndicatorResult);
    kzc::Debug::log("RequestAnalysis task ended");
}

void MeasurementFlow::runPerBlockBackground() {
    const std::int32_t before = steps_.counters().count;
    if (!steps_.storeBlock()) return;
    steps_.backgroundBookkeeping();
    // The 40th block ends the first eyes-open stretch, the 100th the eyes-closed one.
    if (SoundManager* s = sounds()) {
        if (before == kOpenEye1Blocks - 1) s->PlayCloseEyeSound();
        if (before == kOpenEye1Blocks + kCloseEyeBlocks - 1) s->PlayOpenEyeSound();
    }
    steps_.FFTandBandTrigger();
}

void MeasurementFlow::runPerBlockScored() {
    if (steps_.storeBlock()) steps_.drawBoxPainting();
}

engine::StatusTask MeasurementFlow::PollPhase(Step endActions, Step perBlock) {
    co_await engine::WaitForSeconds(kPollSeconds);
    for (;;) {
        if (steps_.stoppedBySignalFailure()) co_return stoppedFor(steps_.signalFailure());
        PhaseCounters c = steps_.counters();
        if (c.count >= c.totalCount) {
            c.phaseComplete = true;
            (this->*endActions)();
        }
        if (steps_.blockAvailable()) (this->*perBlock)();
        // The last block's scoring may have stopped the measurement too.
        if (c.phaseComplete) co_return stoppedFor(steps_.signalFailure());
        co_await engine::WaitForSeconds(kPollSeconds);
    }
}

void MeasurementFlow::endBackground() {
    kzc::Debug::log("isBackgroundMeasureComplete");
}

// The rest and attention phases end alike: the stream stops and the next phase's picture is made.
void MeasurementFlow::endScoredPhase() {
    steps_.setStreamGate(true, true);
    steps_.DestroyImages();
    steps_.BoxPaintingInit();
    kzc::Debug::log("isBackgroundMeasureComplete2");
}

void MeasurementFlow::endConcentration() {
    steps_.setStreamGate(true, true);
    steps_.DestroyImages();
    steps_.BoxPaintingInit();
    PhaseCounters c = steps_.counters();
    c.rest = c.attention = c.concentration = false;
    // The record is read now and written by a writer thread; the concentration phase ends once
    // it is on the disk.
    recordSaveFailed_ = !steps_.BeginBasicTestSave();
}

engine::StatusTask MeasurementFlow::BackgroundPhase() {
    steps_.setStreamGate(false, false);
    // The rest phase's picture is decoded during the background phase, and each later one during
    // the phase before it.
    steps_.preparePictures(4);
    steps_.initSurfaceCharts();
    if (shell::KZCManager* screen = steps_.screen()) {
        screen->ShowRightCamera();
        screen->ShowLeftCamera();
    }
    PhaseCounters c = steps_.counters();
    c.count = 0;
    c.phaseComplete = false;
    co_return co_await steps_.taskOwner().startCoroutine(
        PollPhase(&MeasurementFlow::endBackground, &MeasurementFlow::runPerBlockBackground));
}

engine::StatusTask MeasurementFlow::RestPhase() {
    kzc::Debug::log("rest State Measure Start");
    steps_.BoxPaintingInit();
    steps_.setStreamGate(false, false);
    PhaseCounters c = steps_.counters();
    c.rest = true;
    c.attention = false;
    c.phaseComplete = false;
    c.totalCount += kScoredPhaseBlocks;
    co_return co_await steps_.taskOwner().startCoroutine(
        PollPhase(&MeasurementFlow::endScoredPhase, &MeasurementFlow::runPerBlockScored));
}

engine::StatusTask MeasurementFlow::AttentionPhase() {
    kzc::Debug::log("attention State Measure Start");
    steps_.setStreamGate(false, false);
    PhaseCounters c = steps_.counters();
    c.totalCount += kScoredPhaseBlocks;
    kzc::Debug::log("attention State totalCount : " + std::to_string(c.totalCount) +
                    "   count : " + std::to_string(c.count));
    c.rest = false;
    c.attention = true;
    c.phaseComplete = false;
    co_return co_await steps_.taskOwner().startCoroutine(
        PollPhase(&MeasurementFlow::endScoredPhase, &MeasurementFlow::runPerBlockScored));
}

engine::StatusTask MeasurementFlow::ConcentrationPhase() {
    steps_.setStreamGate(false, false);
    PhaseCounters c = steps_.counters();
    c.rest = false;
    c.attention = false;
    c.concentration = true;
    c.totalCount += kScoredPhaseBlocks;
    c.phaseComplete = false;
    Status polled = co_await steps_.taskOwner().startCoroutine(
        PollPhase(&MeasurementFlow::endConcentration, &MeasurementFlow::runPerBlockScored));
    // A record being written is finished whatever the phase gives back; one that could not be
    // written is no failure of the phase (the flow says so itself).
    if (steps_.counters().phaseComplete && !recordSaveFailed_) {
        while (!steps_.BasicTestSaveDone()) co_await engine::NextFrame{};
        recordSaveFailed_ = !steps_.FinishBasicTestSave();
    }
    co_return polled;
}

}  // namespace kzc::flow
