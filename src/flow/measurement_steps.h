// What the scripted measurement needs of the measurement it runs: the steps of the main screen's
// measurement controller, which implements this and on which the flow's tasks run.
#pragma once

#include <cstdint>
#include <string>

namespace kzc::engine {
class Behaviour;
}
namespace kzc::shell {
class KZCManager;
}
namespace kzc::service {
class AnalysisRequest;
}

namespace kzc::flow {

// Blocks (one a second) of the background phase's stretches (eyes open, closed, open) and of each
// scored phase.
constexpr std::int32_t kOpenEye1Blocks = 40;
constexpr std::int32_t kCloseEyeBlocks = 60;
constexpr std::int32_t kOpenEye2Blocks = 40;
constexpr std::int32_t kScoredPhaseBlocks = 60;
// The progress indicator's steps.
enum Indicator : std::int32_t {
    kIndicatorInfo = 0,
    kIndicatorBackground = 1,
    kIndicatorState = 2,
    kIndicatorAnalysis = 3,
    kIndicatorResult = 4
};

// The measurement's counters and phase flags the phases set and read, as the controller holds them.
struct PhaseCounters {
    std::int32_t& count;       // blocks stored in this measurement
    std::int32_t& totalCount;  // blocks the phases so far want
    bool& phaseComplete;       // the running phase has its blocks
    bool& rest;                // which scored phase runs
    bool& attention;
    bool& concentration;
};

class MeasurementSteps {
  public:
    // The component the flow's tasks run on: stopping its tasks stops the flow.
    virtual engine::Behaviour& taskOwner() = 0;
    virtual shell::KZCManager* screen() const = 0;
    virtual service::AnalysisRequest* analysis() const = 0;
    virtual PhaseCounters counters() = 0;

    // ---- screen, guide and sound
    virtual void Close3DFFTGraph() = 0;
    virtual void BDMInitialization() = 0;
    virtual void _ChangeIndicatorImage(std::int32_t idx) = 0;
    virtual void OnClickThread_Start2() = 0;
    virtual void showGuide(bool shown) = 0;
    virtual void showNotice(const char* text) = 0;
    virtual void stopEffects() = 0;
    virtual void setStreamGate(bool cut, bool stopReady) = 0;
    virtual void initSurfaceCharts() = 0;
    // Starts decoding pictures ahead: `ahead` pictures this measurement still shows.
    virtual void preparePictures(int ahead) = 0;
    virtual void BoxPaintingInit() = 0;
    virtual void DestroyImages() = 0;

    // ---- blocks
    virtual bool blockAvailable() const = 0;
    virtual bool storeBlock() = 0;
    virtual void backgroundBookkeeping() = 0;
    virtual void FFTandBandTrigger() = 0;
    virtual void drawBoxPainting() = 0;

    // ---- a failed signal library, the headband, the record
    virtual bool stoppedBySignalFailure() = 0;
    virtual const std::string& signalFailure() const = 0;
    // The samples are no longer needed: a dropped headband no longer stops anything.
    virtual void releaseHeadband() = 0;
    virtual bool BeginBasicTestSave() = 0;
    virtual bool BasicTestSaveDone() const = 0;
    virtual bool FinishBasicTestSave() = 0;

  protected:
    ~MeasurementSteps() = default;
};

}  // namespace kzc::flow
