// The measurement run controller of the main screen: the buffers of one measurement, the block
// store, the neurofeedback protocol step, the picture task. It is the facade the scenes name: the
// scripted flow (flow/MeasurementFlow, whose tasks run on this component), the chart feeding
// (display/ChartFeed), the record writer (records/MeasurementRecorder) and the stored record's
// reading (records/stored_record_reader.h) are parts it hands its buffers and steps to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/chart_feed.h"
#include "flow/measurement_flow.h"
#include "flow/measurement_steps.h"
#include "platform/base/result.h"
#include "platform/engine/engine.h"
#include "platform/engine/event.h"
#include "platform/engine/ui.h"
#include "records/measurement_recorder.h"
#include "shell/screen_parts.h"

namespace kzc::shell {
class KZCManager;
}
namespace kzc::subject {
class InformationInputDialog;
}
namespace kzc::service {
class AnalysisRequest;
}
namespace kzc::display {
class GridManager;
class TimeGrid;
class SurfaceChart;
}  // namespace kzc::display

namespace kzc::headset {
class SampleStream;
}

namespace kzc::measurement {

// The neurofeedback functions the protocol step calls; by default the loaded neurofeedback
// library's entry points (bound at the first protocol step).
struct ScoringFunctions {
    std::function<int(double*, double*)> alpha2ch, smr2ch, betaLow2ch;
    std::function<double()> getScore;
    bool complete() const { return alpha2ch && smr2ch && betaLow2ch && getScore; }
    static ScoringFunctions fromLibrary();
};

class BLEDataManager : public engine::ComponentOf<BLEDataManager, shell::MeasurementControls>,
                       public flow::MeasurementSteps {
  public:
    static constexpr const char* kTypeName = "BLEDataManager";

    static constexpr std::int32_t samplingRate = 250;
    static constexpr std::int32_t maxSecond = 320;
    static constexpr std::int32_t FFTSize = 125;
    static constexpr std::int32_t FFT3DHzSize = 31;
    static constexpr std::int32_t sampleSize = samplingRate * maxSecond;      // 80000
    static constexpr std::int32_t FFT3DSampleSize = FFT3DHzSize * maxSecond;  // 9920
    static constexpr std::int32_t BandSize = 14;
    static constexpr std::int32_t BandSampleSize = BandSize * maxSecond;  // 4480
    static constexpr std::int32_t protocolSampleSize = 60;
    // The error dialog's texts when a signal library cannot be used; the reason follows.
    static constexpr const char* kLibraryMissingText = "信号处理库无法使用，测量不能开始：";
    static constexpr const char* kLibraryFailedText = "信号处理库出错，测量已停止：";
    // The error dialog's text when the headband's connection drops before the record is written.
    static constexpr const char* kHeadbandLostText = "头带已断开连接，测量已停止。请检查头带后重新开始测量。";
    static constexpr std::int32_t scoroSampleSize = 320;
    static constexpr std::int32_t PIECE_CNT = 60;
    static constexpr std::int32_t openEye1Time = flow::kOpenEye1Blocks;
    static constexpr std::int32_t closeEyeTime = flow::kCloseEyeBlocks;
    static constexpr std::int32_t openEye2Time = flow::kOpenEye2Blocks;
    static constexpr std::int32_t controlAbilityMeasureTime = flow::kScoredPhaseBlocks;

    enum ContentState : std::int32_t {
        Info = flow::kIndicatorInfo,
        BackgroundMeasure = flow::kIndicatorBackground,
        StateMeasure = flow::kIndicatorState,
        RequsetAnalysis = flow::kIndicatorAnalysis,
        Result = flow::kIndicatorResult
    };

    // ---- fields, in declaration order
    bool isMeasureCouroutineComplete = false;
    std::int32_t totalCount = 0;
    std::int32_t count = 0;
    std::int32_t currentIndex = 0;
    std::int32_t FFT3DcurrentIndex = 0;
    std::int32_t FFT3DViewPortLeft = 0;
    std::int32_t FFT3DViewPortWidth = 1860;
    std::int32_t scopeStartTime = 0;
    std::int32_t scopeEndTime = 0;
    std::int32_t BandcurrentIndex = 0;
    std::int32_t alphaprotocolIndex = 0;
    std::int32_t smrprotocolIndex = 0;
    std::int32_t betalowIndex = 0;
    std::int32_t scoreIndex = 0;
    std::int32_t externalI = 0;
    std::vector<double> ch1Array, ch2Array;              // sampleSize each, made at first run
    std::vector<double> ch1_3DFFTArray, ch2_3DFFTArray;  // FFT3DSampleSize each
    std::vector<double> ch1BandArray, ch2BandArray;      // BandSampleSize each
    std::vector<bool> alphaprotocolArray, smrprotocolArray, betalowArray;  // protocolSampleSize each
    std::vector<double> scoreArray;                                        // scoroSampleSize
    bool restStateBool = false;
    bool attentionStateBool = false;
    bool concentrationStateBool = false;
    std::string plainString;
    engine::Ref<shell::KZCManager> BM;
    engine::Ref<subject::InformationInputDialog> infoInput;
    engine::Ref<service::AnalysisRequest> analysisRequest;
    engine::Ref<display::GridManager> gridManager;
    engine::Ref<display::TimeGrid> timeGridManager;
    std::array<engine::Ref<display::SurfaceChart>, 2> surfaceCharts;
    engine::Event<> updateFFTandBand;
    engine::Event<> updateProtocol;
    engine::Ref<engine::Text> noticeText;
    engine::ObjectRef rim;
    engine::ObjectRef imagesContainer;
    engine::Ref<engine::RawImage> grayRawImage;
    engine::ObjectRef pieceTemplate;
    std::vector<engine::Ref<engine::RawImage>> colorRawImagePieces;
    std::vector<std::shared_ptr<engine::Texture>> _indicator_On_sp, _indicator_Off_sp;
    std::vector<engine::Ref<engine::Image>> _indicator_imgs;

    // ---- lifecycle (measurement/)
    void configure(const engine::SceneData& data) override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    // Watches the headband's connection while a measurement needs its samples.
    void Update() override;

    // ---- buffers and scoring (measurement/)
    void InitSetup();
    void KZCManager_BackFirstPage_evt();
    void BDMInitialization() override;
    void AllInit() override;
    void _ChangeIndicatorImage(std::int32_t idx) override;
    void _InitIndicatorImage() override;
    void SetCh1Array(std::int32_t index, double data);
    void SetCh13DFFTArray(std::int32_t index, double data);
    void SetCh1BandArray(std::int32_t index, double data);
    void SetCh2Array(std::int32_t index, double data);
    void SetCh23DFFTArray(std::int32_t index, double data);
    void SetCh2BandArray(std::int32_t index, double data);
    void FFTandBandTrigger() override;
    void ProtocolTrigger();
    void Chart_FFTandBandChanged();
    void Chart_ProtocolChanged();
    void OnClickDataStop();
    void onClickDataPause() override;
    void onClickDataRestart();
    void BackgroundEEGInspector() {}
    void ControlAbilityInspector() {}
    bool blockAvailable() const override;
    // Pulls one block from the stream into the buffers; false (block dropped, nothing written)
    // when a buffer, or in a scored phase its verdict or score buffer, has no room left.
    bool storeBlock() override;
    bool blockFits() const;
    void backgroundBookkeeping() override;
    void drawBoxPainting() override;

    // ---- flow (flow/MeasurementFlow, its tasks started here)
    void MeasureFlowStart() override;
    void OnClickThread_Start2() override;
    bool flowRunning() const { return !flowTask_.done(); }
    // The headset stream: `streamSource` when its holder (a test, a benchmark) has handed one
    // down, else BTSetup::instance's; null while there is none.
    headset::SampleStream* stream() const;
    headset::SampleStream* streamSource = nullptr;

    // ---- picture task (measurement/)
    void BoxPaintingInit() override;
    void LoadGrayImage(const std::string& path);
    void LoadColorImages(const std::string& path);
    void DestroyImages() override;
    // Starts decoding the picture the next BoxPaintingInit will choose, off the frame path.
    void PrepareNextPicture();
    // Pictures this measurement still shows (rest, attention, concentration, and the one after).
    int picturesAhead_ = 0;

    // ---- live and stored-record spectrum drawing (fed by ChartFeed)
    void draw3DFFTChart();
    void draw3DFFT140Chart();
    void Close3DFFTGraph() override;

    // ---- record writer and stored-record display (MeasurementRecorder, stored_record_reader.h)
    // Writes the record; false (and the reason logged) when no record could be written.
    bool BasicTestSave();
    // The same write without a frame waiting for the disk: Begin reads the measurement and hands
    // the data section, the cipher and the fsync'ing write to a writer thread (false: it failed
    // already, reported as above); once BasicTestSaveDone() (which waits up to 1 ms, or until
    // the end on a simulated clock), Finish reports the outcome as BasicTestSave does and returns
    // its result.
    bool BeginBasicTestSave() override;
    bool BasicTestSaveDone() const override;
    bool FinishBasicTestSave() override;
    void SaveInformationInput();
    void Draw3DFFTGraph(const std::string& line) override;
    void CloseLoaded3DFFTGraph() override;

    // The scoring the protocol step uses; tests replace it.
    ScoringFunctions scoring;

  private:
    // What closing the live and the stored display share: counters, viewport and the drawn
    // surfaces, grid and labels reset; the viewport `viewWidth` wide.
    void resetChartDisplay(std::int32_t viewWidth);
    // ---- the steps the flow takes (flow/measurement_steps.h)
    engine::Behaviour& taskOwner() override { return *this; }
    shell::KZCManager* screen() const override;
    service::AnalysisRequest* analysis() const override;
    flow::PhaseCounters counters() override;
    void showGuide(bool shown) override;
    void showNotice(const char* text) override;
    void stopEffects() override;
    void setStreamGate(bool cut, bool stopReady) override;
    void initSurfaceCharts() override;
    void preparePictures(int ahead) override;
    // A signal library that failed during the measurement stops it: true once it has (the error
    // dialog shown, nothing recorded or uploaded).
    bool stoppedBySignalFailure() override;
    const std::string& signalFailure() const override { return signalFailure_; }
    void releaseHeadband() override { needsHeadband_ = false; }
    void stopForSignalFailure(const std::string& why);
    // Whether the headband's connection has dropped since it was made.
    bool headbandLost() const;
    // A dropped connection ends the measurement: the error dialog over the first page, as the
    // home button leaves it; nothing recorded or uploaded.
    void stopForLostHeadband();

  public:
    // The way back after a headband dropped: the first page's 重新连接头带, shown while the
    // connection is lost, leads to the Bluetooth scene with the login kept. The app never pairs
    // again on its own.
    engine::ObjectRef PairAgainButton;
    void PairAgain();

  private:
    engine::TaskHandle flowTask_;
    // Why a signal library failed in this measurement, or empty.
    std::string signalFailure_;
    int backFirstPageListener_ = 0;
    // From the start of a measurement until its record is written: the samples are still needed.
    bool needsHeadband_ = false;
    records::RecordSource recordSource() const;
    records::MeasurementRecorder recorder_;
    display::ChartTargets chartTargets() const;
    display::ChartFeed chartFeed_;
    flow::MeasurementFlow flow_{*this};
};

}  // namespace kzc::measurement
