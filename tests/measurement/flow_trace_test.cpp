// The whole measurement on the real "KZC" scene with every real controller, pinned step by step:
// each operation the flow runs, its texts, its debug lines and its cues, in order and at their
// engine times. Only what lies outside the process is replaced: the headband feeds one block per
// second into the stream, and the analysis service is a loopback server that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../engine/engine_fixture.h"
#include "../support/app_statics.h"
#include "../support/call_recording.h"
#include "display/register_components.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "measurement/register_components.h"
#include "platform/http/curl_http_client.h"
#include "platform/native/signal_library_check.h"
#include "records/register_components.h"
#include "service/http_access.h"
#include "service/register_components.h"
#include "shell/define.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/register_components.h"
#include "sound/sound_manager.h"
#include "subject/information_input_dialog.h"
#include "subject/register_components.h"
#include "support/loopback_server.h"

namespace kzc::testing {
namespace {

using measurement::BLEDataManager;

// One block of two channels as the stream queues it.
void queueBlock(headset::SampleStream& s, int block) {
    std::lock_guard lock(s.lockObject);
    for (int i = 0; i < 250; ++i) {
        s.Ch1Buffer.push(block + i * 1e-3);
        s.Ch2Buffer.push(-block - i * 1e-3);
    }
    for (int i = 0; i < 125; ++i) {
        s.Ch1FFTBuffer.push(1.0 + (block + i) % 7);
        s.Ch2FFTBuffer.push(1.0 + (block * 3 + i) % 5);
    }
    for (int j = 0; j < 14; ++j) {
        s.Ch1BandBuffer.push(1.0 + (block + j) % 4);
        s.Ch2BandBuffer.push(1.0 + (block + 2 * j) % 3);
    }
}

class FlowOnTheMainScene : public AppStaticsTest {
  protected:
    void SetUp() override {
        AppStaticsTest::SetUp();
        kzc::Debug::setStderr(false);
        dataFolder_ = freshFolder("flow-trace");
        engine::EngineOptions o;
        o.dataFolder = dataFolder_;
        o.resourceFolders = {KZC_RESOURCES_DIR};
        o.randomSeed = 7;
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        auto& r = engine_->registry();
        shell::registerShellComponents(r);
        subject::registerSubjectComponents(r);
        measurement::registerMeasurementComponents(r);
        display::registerDisplayComponents(r);
        service::registerServiceComponents(r);
        records::registerRecordsComponents(r);
        service::Http::install(*engine_, std::make_unique<http::CurlHttpClient>());
        shell::Define::setBaseAddress(service_.url());

        // The app checks its signal libraries at start; the flow finds them loaded.
        ASSERT_TRUE(native::checkSignalLibraries().ok());
        ASSERT_TRUE(engine_->loadSceneNow("KZC"));
        stream_ = std::make_unique<headset::SampleStream>(headset::SignalFunctions{});
        bdm_ = engine_->findComponent<BLEDataManager>();
        ASSERT_NE(bdm_, nullptr);
        bdm_->streamSource = stream_.get();
        engine_->frame();
        manager_ = engine_->findComponent<shell::KZCManager>();
        form_ = engine_->findComponent<subject::InformationInputDialog>();
        ASSERT_TRUE(bdm_ && manager_ && form_);
        engine_->addPump([this](double now) {
            if (stream_->DataCut || now < nextBlockAt_) return;
            queueBlock(*stream_, blocksSent_++);
            nextBlockAt_ = now + 1.0;
        });
    }
    void TearDown() override {
        service::Http::uninstall();
        engine_.reset();
        stream_.reset();
        AppStaticsTest::TearDown();
    }

    // What the subject form leaves before it starts the flow: its answers and the record's name.
    void subjectEntered() {
        form_->date = "202501010905";
        form_->inspector = "王老师";
        form_->contractor = "C01";
        form_->institute = "一中";
        form_->examinee = "一中|3|2|7|李明";
        form_->birthday = "20120304";
        form_->gender = "0";
        form_->height = "150";
        form_->weight = "40";
        form_->bloodytype = "A";
        form_->handtype = "0";
        form_->eyesight = "1.0, 1.2";
        form_->smoking = "0";
        form_->drinking = "0";
        form_->Symptom = "3";
        form_->accesorySymptoms = "1,4";
        form_->Symptom2 = "头痛";
        form_->medicine = "1";
        form_->medicine2 = "N/A";
        form_->note = "";
        shell::KZCManager::saveFileName = kRecordName;
        shell::KZCManager::savePath = dataFolder_ + "/" + kRecordName;
    }

    static constexpr const char* kRecordName = "202501010905_李明.kzi";
    test_support::LoopbackServer service_{test_support::Behaviour::NeverAnswer};
    std::string dataFolder_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<headset::SampleStream> stream_;
    BLEDataManager* bdm_ = nullptr;
    shell::KZCManager* manager_ = nullptr;
    subject::InformationInputDialog* form_ = nullptr;
    int blocksSent_ = 0;
    double nextBlockAt_ = 0;
};

// A stretch of the trace that starts at one engine time (seconds after the flow started).
struct Stretch {
    const char* name;
    double at;
    std::vector<std::string> entries;
};

void expectTrace(const std::vector<CallRecording::Entry>& got, double start,
                 const std::vector<Stretch>& want) {
    std::size_t i = 0;
    for (const Stretch& s : want) {
        for (const std::string& entry : s.entries) {
            SCOPED_TRACE(std::string(s.name) + ", entry " + std::to_string(i));
            ASSERT_LT(i, got.size()) << "the trace ends before " << entry;
            ASSERT_EQ(got[i].what, entry);
            EXPECT_NEAR(got[i].at - start, s.at, 1e-6) << entry;
            ++i;
        }
    }
    EXPECT_EQ(i, got.size()) << "the trace goes on with " << (i < got.size() ? got[i].what : "");
}

TEST_F(FlowOnTheMainScene, EveryStepRunsItsActionsInOrderAtItsTime) {
    subjectEntered();
    manager_->MeasureStartButtonOnClick();
    CallRecording trace(*engine_);
    trace.ignoreCue("ding");  // the feedback bell of each successful scored block
    const double start = engine_->time();
    bdm_->MeasureFlowStart();
    ASSERT_TRUE(engine_->runUntil([this] { return !bdm_->flowRunning(); }, 420));

    // Engine times in seconds after the start, on the 0.02 s frames of the virtual clock: the
    // notice steps wait 14, 3, 5, 5 and 3 s; a phase lasts its blocks (140 or 60, one a second
    // from the moment it opens the stream) and ends at the first poll after its last one.
    const double background = 14, backgroundEnd = 154.7;
    const double rest = backgroundEnd + 3, restEnd = 216.9;
    const double attention = restEnd + 5, attentionEnd = 281.6;
    const double concentration = attentionEnd + 5, concentrationEnd = 346.9;
    const double closing = concentrationEnd + 3;
    const std::vector<std::string> phaseEnd = {"DataCut=true BTOn=false", "DestroyImages", "BoxPaintingInit",
                                               "show BoxPainting", "log isBackgroundMeasureComplete2"};
    const std::string savePath = engine_->application().persistentDataPath + "/" + kRecordName;
    expectTrace(
        trace.entries, start,
        {
            {"step 0",
             0,
             {"Close3DFFTGraph", "DataCut=true BTOn=false", "BDMInitialization", "show GuideDialog",
              "_ChangeIndicatorImage 1", "text 开始背景脑电检测。", "cue KZC1"}},
            {"step 1",
             background,
             {"hide GuideDialog", "StopAllSE", "show LabelManager", "show TimeLabelManager", "show FFT3dBox",
              "log total Count, count, isMeasureCouroutineComplete : 140  0 False"}},
            {"background phase start",
             background,
             {"DataCut=false", "SurfaceChart.Init Chart1", "SurfaceChart.Init Chart2", "show RightCamera",
              "show LeftCamera"}},
            {"eyes closed on the 40th block", background + 39.4, {"cue KZC2"}},
            {"eyes open on the 100th block", background + 100.4, {"cue KZC3"}},
            {"background phase end", backgroundEnd, {"log isBackgroundMeasureComplete"}},
            {"step 2",
             backgroundEnd,
             {"_ChangeIndicatorImage 2", "DataCut=true BTOn=false", "hide BoxPainting", "hide FFT3dBox",
              "hide LeftCamera", "hide RightCamera", "show GuideDialog", "StopAllSE", "cue KZC4",
              "text 请以放松的姿势看着屏幕。 现在开始分析放松状态。"}},
            {"step 3", rest, {"hide GuideDialog", "StopAllSE"}},
            {"rest phase start",
             rest,
             {"log rest State Measure Start", "BoxPaintingInit", "show BoxPainting", "DataCut=false"}},
            {"rest phase end", restEnd, phaseEnd},
            {"step 4",
             restEnd,
             {"hide BoxPainting", "StopAllSE", "cue KZC5", "show GuideDialog",
              "text 现在开始分析注意力状态。"}},
            {"step 5", attention, {"show BoxPainting", "hide GuideDialog"}},
            {"attention phase start",
             attention,
             {"log attention State Measure Start", "DataCut=false",
              "log attention State totalCount : 260   count : 200"}},
            {"attention phase end", attentionEnd, phaseEnd},
            {"step 6",
             attentionEnd,
             {"hide BoxPainting", "StopAllSE", "cue KZC6", "show GuideDialog",
              "text  现在开始测量专注力状态。"}},
            {"step 7", concentration, {"show BoxPainting", "hide GuideDialog"}},
            {"concentration phase start", concentration, {"DataCut=false"}},
            {"concentration phase end",
             concentrationEnd,
             {"DataCut=true BTOn=false", "DestroyImages", "BoxPaintingInit", "show BoxPainting",
              "BasicTestSave", "log BasicTestSave Start", "log Basic Test Save Success"}},
            {"step 8",
             concentrationEnd,
             {"_ChangeIndicatorImage 3", "Close3DFFTGraph", "DataCut=true BTOn=false", "hide BoxPainting",
              "StopAllSE", "show GuideDialog", "text 脑功能测量已完成，辛苦了。",
              std::string("log BLEDAta savefileName : ") + kRecordName}},
            {"step 9",
             closing,
             {"hide GuideDialog", "show AnalysisRequestDialog", "log RequestAnalysis start",
              "log RequestAnalysis", "log savePath" + savePath}},
            {"step 10", closing, {"_ChangeIndicatorImage 4", "log RequestAnalysis task ended"}},
        });

    // The real step 8 closed the live display: counters back at zero, the record kept all 320 s.
    EXPECT_EQ(bdm_->count, 0);
    EXPECT_EQ(bdm_->totalCount, 0);
    EXPECT_EQ(bdm_->scoreIndex, 180);
    EXPECT_EQ(shell::KZCManager::savePath, savePath);
    // The request went out (the service never answers it).
    bool sent = false;
    for (int i = 0; i < 2000 && !sent; ++i) {
        engine_->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sent = !service_.requests().empty();
    }
    EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace kzc::testing
