// The scripted measurement on the virtual clock: cues, phase counts, record and upload order,
// aborting from the first page, and the mended faults of the flow.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "measurement_fixture.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"

namespace kzc::testing {
namespace {

using measurement::BLEDataManager;

class MeasureFlow : public MeasurementScene {
  protected:
    bool runToEnd() {
        startHeadband();
        bdm_->MeasureFlowStart();
        return engine_->runUntil([this] { return !bdm_->flowRunning(); }, 420);
    }
    engine::Color labelColor(int k) const {
        return bdm_->_indicator_imgs[static_cast<std::size_t>(k)]
            ->gameObject()
            .child(0)
            ->getComponent<engine::Text>()
            ->color;
    }
};

TEST_F(MeasureFlow, WholeMeasurementCuesCountsRecordAndUpload) {
    ASSERT_TRUE(runToEnd());
    EXPECT_LT(engine_->time(), 400);

    // Eye cues: once each, on the 40th and the 100th background block.
    ASSERT_EQ(cues_->countOf("KZC2"), 1);
    ASSERT_EQ(cues_->countOf("KZC3"), 1);
    for (auto& c : cues_->cues) {
        if (c.clip == "KZC2") {
            EXPECT_EQ(c.count, 40);
        }
        if (c.clip == "KZC3") {
            EXPECT_EQ(c.count, 100);
        }
    }
    EXPECT_EQ(cues_->countOf("KZC1"), 1);
    for (const char* notice : {"KZC4", "KZC5", "KZC6"}) EXPECT_EQ(cues_->countOf(notice), 1) << notice;
    EXPECT_EQ(cues_->countOf("KZC7"), 0);
    // The guide sound is never stopped by the flow's effect stops.
    EXPECT_EQ(std::count(cues_->stoppedPlayers.begin(), cues_->stoppedPlayers.end(), "BGMPlayer"), 0);

    // 60 protocol steps per phase, each seeing its phase's cumulative count.
    ASSERT_EQ(seenTotalCount.size(), 180u);
    for (std::size_t i = 0; i < 180; ++i)
        EXPECT_EQ(seenTotalCount[i], 200 + 60 * static_cast<int>(i / 60)) << i;
    EXPECT_EQ(bdm_->alphaprotocolIndex, 60);
    EXPECT_EQ(bdm_->smrprotocolIndex, 60);
    EXPECT_EQ(bdm_->betalowIndex, 60);
    EXPECT_EQ(bdm_->scoreIndex, 180);
    // The record holds all 320 blocks; the closing step then sets the live counters back.
    EXPECT_EQ(standins().countAtSave, 320);
    EXPECT_EQ(standins().currentIndexAtSave, 80000);
    EXPECT_EQ(bdm_->count, 0);
    EXPECT_EQ(bdm_->currentIndex, 0);
    EXPECT_EQ(bdm_->scoreArray[180], 0.0);
    EXPECT_EQ(cues_->countOf("ding"), 180);

    // The record once, before the closing text and the upload; Result lit at the end.
    const auto& log = standins();
    EXPECT_EQ(log.countOf("BasicTestSave"), 1);
    EXPECT_NE(log.noticeAtSave, "脑功能测量已完成，辛苦了。");
    EXPECT_LT(log.indexOf("BasicTestSave"), log.indexOf("RequestAnalysis"));
    EXPECT_EQ(log.countOf("RequestAnalysis.sent"), 1);
    EXPECT_EQ(notice(), "脑功能测量已完成，辛苦了。");
    EXPECT_TRUE(bdm_->analysisRequest->gameObject().activeSelf());
    EXPECT_EQ(labelColor(BLEDataManager::Result), (engine::Color{1, 1, 1, 1}));
    EXPECT_EQ(labelColor(BLEDataManager::RequsetAnalysis), (engine::Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(shell::KZCManager::savePath,
              engine_->application().persistentDataPath + "/" + shell::KZCManager::saveFileName);
}

TEST_F(MeasureFlow, StepTextsAndTheirWaits) {
    startHeadband();
    bdm_->MeasureFlowStart();
    EXPECT_EQ(notice(), "开始背景脑电检测。");
    EXPECT_TRUE(bdm_->BM->GuideDialog->activeSelf());
    engine_->runFor(13.9);
    EXPECT_TRUE(bdm_->BM->GuideDialog->activeSelf());
    engine_->runFor(0.2);
    EXPECT_FALSE(bdm_->BM->GuideDialog->activeSelf());
    EXPECT_EQ(bdm_->totalCount, 140);
    ASSERT_TRUE(engine_->runUntil(
        [this] { return bdm_->totalCount == 200 || notice().find("放松") != std::string::npos; }, 200));
    EXPECT_EQ(notice(), "请以放松的姿势看着屏幕。 现在开始分析放松状态。");
    ASSERT_TRUE(engine_->runUntil([this] { return notice().rfind(" 现在", 0) == 0; }, 200));
    EXPECT_EQ(notice(), " 现在开始测量专注力状态。");
}

// Each spoken notice ends at least 0.3 s before its step's wait ends (the next step stops the
// effects or starts a scored phase), judged on the clips the build made.
TEST_F(MeasureFlow, NoticeCuesEndBeforeTheirStepsWaitEnds) {
    std::vector<double> guideHidden;  // engine times the guide panel was found hidden again
    bool guideWasShown = false;
    const int pump = engine_->addPump([&](double now) {
        const bool shownNow = bdm_->BM->GuideDialog->activeSelf();
        if (guideWasShown && !shownNow) guideHidden.push_back(now);
        guideWasShown = shownNow;
    });
    const bool ended = runToEnd();
    engine_->removePump(pump);
    ASSERT_TRUE(ended);
    const double frame = 0.02;  // the pump sees a change one frame late
    for (const char* name : {"KZC4", "KZC5", "KZC6"}) {
        SCOPED_TRACE(name);
        auto cue =
            std::find_if(cues_->cues.begin(), cues_->cues.end(), [&](auto& c) { return c.clip == name; });
        ASSERT_NE(cue, cues_->cues.end());
        auto end =
            std::find_if(guideHidden.begin(), guideHidden.end(), [&](double t) { return t > cue->at; });
        ASSERT_NE(end, guideHidden.end());
        const double waitEnd = *end - frame;
        EXPECT_LE(cue->at + cue->length + 0.3, waitEnd + 1e-6)
            << "clip of " << cue->length << " s started at " << cue->at << ", its step ends at " << waitEnd;
    }
}

// Going back to the first page in any phase stops everything at once.
TEST_F(MeasureFlow, BackToFirstPageStopsEveryPhase) {
    struct Case {
        const char* phase;
        std::function<bool(const BLEDataManager&)> reached;
    };
    const std::vector<Case> cases = {
        {"introduction", [](const BLEDataManager& b) { return b.totalCount == 0 && b.count == 0; }},
        {"background", [](const BLEDataManager& b) { return b.count == 50; }},
        {"rest", [](const BLEDataManager& b) { return b.alphaprotocolIndex == 10; }},
        {"attention", [](const BLEDataManager& b) { return b.smrprotocolIndex == 30; }},
        {"concentration", [](const BLEDataManager& b) { return b.betalowIndex == 59; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        TearDown();
        SetUp();
        startHeadband();
        bdm_->MeasureFlowStart();
        ASSERT_TRUE(engine_->runUntil([&] { return c.reached(*bdm_); }, 420));
        const std::size_t cuesBefore = cues_->cues.size();
        const std::string text = notice();
        const int storedBefore = bdm_->count;
        shell::KZCManager::BackFirstPage_evt.invoke();
        EXPECT_FALSE(bdm_->flowRunning());
        EXPECT_FALSE(bdm_->BM->GuideDialog->activeSelf());
        engine_->runFor(420);
        EXPECT_EQ(cues_->cues.size(), cuesBefore);
        EXPECT_EQ(notice(), text);
        EXPECT_EQ(bdm_->count, storedBefore);
        EXPECT_EQ(standins().countOf("BasicTestSave"), 0);
        EXPECT_EQ(standins().countOf("RequestAnalysis"), 0);
    }
}

TEST_F(MeasureFlow, UploadStoppedByFirstPageToo) {
    startHeadband();
    bdm_->MeasureFlowStart();
    ASSERT_TRUE(engine_->runUntil([] { return standins().countOf("RequestAnalysis") == 1; }, 420));
    shell::KZCManager::BackFirstPage_evt.invoke();
    engine_->runFor(5);
    EXPECT_EQ(standins().countOf("RequestAnalysis.sent"), 0);
    EXPECT_NE(labelColor(BLEDataManager::Result), (engine::Color{1, 1, 1, 1}));
}

TEST_F(MeasureFlow, SecondStartWhileRunningIsIgnored) {
    kzc::CaptureLog log;
    startHeadband();
    bdm_->MeasureFlowStart();
    engine_->runFor(20);
    const int stored = bdm_->count;
    bdm_->MeasureFlowStart();
    EXPECT_TRUE(log.contains("MeasureFlowStart ignored"));
    EXPECT_EQ(bdm_->count, stored);  // not reset by a second step 0
    EXPECT_EQ(cues_->countOf("KZC1"), 1);
    ASSERT_TRUE(engine_->runUntil([this] { return !bdm_->flowRunning(); }, 420));
    EXPECT_EQ(standins().countOf("BasicTestSave"), 1);
    bdm_->MeasureFlowStart();  // a finished flow can start again
    EXPECT_TRUE(bdm_->flowRunning());
}

TEST_F(MeasureFlow, UnwrittenRecordShowsTheErrorAndUploadsNothing) {
    standins().saveSucceeds = false;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(standins().countOf("BasicTestSave"), 1);
    EXPECT_EQ(standins().countOf("ShowErrorMsg:记录文件保存失败，请检查存储空间。"), 1);
    EXPECT_EQ(standins().countOf("RequestAnalysis"), 0);
    EXPECT_NE(notice(), "脑功能测量已完成，辛苦了。");
    EXPECT_NE(labelColor(BLEDataManager::Result), (engine::Color{1, 1, 1, 1}));
}

// Each scored phase asks its own protocol: rest the alpha one, attention the SMR one, concentration
// the low-beta one, in that order.
TEST_F(MeasureFlow, EachScoredPhaseAsksItsOwnProtocol) {
    std::string asked;
    bdm_->scoring.alpha2ch = [&asked](double*, double*) { return asked += 'a', 1; };
    bdm_->scoring.smr2ch = [&asked](double*, double*) { return asked += 's', 1; };
    bdm_->scoring.betaLow2ch = [&asked](double*, double*) { return asked += 'b', 1; };
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(asked, std::string(60, 'a') + std::string(60, 's') + std::string(60, 'b'));
}

// A scoring library that fails in any scored phase stops the measurement there: its dialog once,
// no later phase, no record and no upload.
TEST_F(MeasureFlow, AScoringFailureInAnyPhaseStopsWithItsDialogAndRecordsNothing) {
    struct Case {
        const char* phase;
        int failingStep;  // of the 180 scored steps
        int noticesCued;  // the rest, attention and concentration notices up to that phase
    };
    const Case cases[] = {
        {"rest", 0, 1}, {"attention", 60, 2}, {"concentration", 120, 3}, {"concentration", 179, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + " step " + std::to_string(c.failingStep));
        TearDown();
        SetUp();
        bdm_->scoring.getScore = [this, step = c.failingStep] {
            return bdm_->scoreIndex == step ? std::nan("") : lastScore_;
        };
        ASSERT_TRUE(runToEnd());
        const std::string dialog = std::string("ShowErrorMsg:") + BLEDataManager::kLibraryFailedText +
                                   "the neurofeedback library's getScore gave no valid score";
        EXPECT_EQ(standins().countOf(dialog), 1);
        EXPECT_EQ(bdm_->scoreIndex, c.failingStep) << "no step scored after the failure";
        EXPECT_EQ(cues_->countOf("KZC4") + cues_->countOf("KZC5") + cues_->countOf("KZC6"), c.noticesCued)
            << "no later phase begins";
        EXPECT_EQ(standins().countOf("BasicTestSave"), 0);
        EXPECT_EQ(standins().countOf("RequestAnalysis"), 0);
        EXPECT_NE(notice(), "脑功能测量已完成，辛苦了。");
        EXPECT_NE(labelColor(BLEDataManager::Result), (engine::Color{1, 1, 1, 1}));
    }
}

// A signal library that fails in the background phase stops the measurement there in the same way.
TEST_F(MeasureFlow, ASignalLibraryFailureInTheBackgroundStopsBeforeTheRestNotice) {
    headset::SignalFunctions failing;
    failing.parsingData = [](int, int, int) { return 0.0; };
    failing.notch60TripleLowpass50High1 = [](double*) -> double* { return nullptr; };
    stream_ = std::make_unique<headset::SampleStream>(failing);
    bdm_->streamSource = stream_.get();
    engine_->addPump([this](double) {
        if (bdm_->count == 50 && stream_->signalFailure().empty())
            stream_->OnDataReceived("", "", std::vector<uint8_t>(headset::SampleStream::dataSize, 0));
    });
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(standins().countOf(std::string("ShowErrorMsg:") + BLEDataManager::kLibraryFailedText +
                                 "the signal library's notch60TripleLowpass50High1 gave no result"),
              1);
    EXPECT_EQ(cues_->countOf("KZC4"), 0) << "the rest notice never comes";
    EXPECT_EQ(standins().countOf("BasicTestSave"), 0);
    EXPECT_EQ(standins().countOf("RequestAnalysis"), 0);
}

// A backlog at a phase's end: the completing step's extra block is neither stored nor scored.
TEST_F(MeasureFlow, BacklogNeverPassesACapacity) {
    // Two blocks per second of engine time: every poll finds a block, so each completing step has one.
    engine_->addPump([this](double now) {
        auto* s = stream_.get();
        if (!s || s->DataCut) return;
        if (now >= nextBlockAt_) {
            queueBlock(*s, blocksSent_++);
            queueBlock(*s, blocksSent_++);
            nextBlockAt_ = now + 0.5;
        }
    });
    bdm_->MeasureFlowStart();
    ASSERT_TRUE(engine_->runUntil([this] { return !bdm_->flowRunning(); }, 420));
    EXPECT_LE(standins().countAtSave, 320);
    EXPECT_LE(bdm_->alphaprotocolIndex, 60);
    EXPECT_LE(bdm_->smrprotocolIndex, 60);
    EXPECT_LE(bdm_->betalowIndex, 60);
    EXPECT_LE(bdm_->scoreIndex, 180);
    EXPECT_EQ(standins().currentIndexAtSave, 250 * standins().countAtSave);
    EXPECT_EQ(static_cast<int>(seenTotalCount.size()), bdm_->scoreIndex);
}

}  // namespace
}  // namespace kzc::testing
