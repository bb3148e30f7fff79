// The scripted measurement: introduction, background phase, three scored phases, record, upload.
// Its tasks run on the measurement controller (MeasurementSteps::taskOwner), so going back to the
// first page stops them all.
#pragma once

#include "platform/engine/task.h"

namespace kzc::flow {

class MeasurementSteps;

class MeasurementFlow {
  public:
    explicit MeasurementFlow(MeasurementSteps& steps) : steps_(steps) {}

    engine::Task run();
    // Each phase gives back why it stopped the measurement (a failed signal library), or Ok.
    engine::StatusTask BackgroundPhase();
    engine::StatusTask RestPhase();
    engine::StatusTask AttentionPhase();
    engine::StatusTask ConcentrationPhase();

  private:
    using Step = void (MeasurementFlow::*)();
    // The loop every phase task shares: poll every 0.1 s, run `endActions` once the phase has its
    // blocks, store and handle at most one block per poll, end after the step that completed. A
    // failed signal library ends it with that failure.
    engine::StatusTask PollPhase(Step endActions, Step perBlock);
    void endBackground();
    void endScoredPhase();
    void endConcentration();
    void runPerBlockBackground();
    void runPerBlockScored();

    MeasurementSteps& steps_;
    bool recordSaveFailed_ = false;
};

}  // namespace kzc::flow
