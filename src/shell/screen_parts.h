// What the main screen and the screens beside it call on the controllers that stand above them:
// the measurement, the subject form and the record opener. Each is a behaviour the scene data
// names ("BDM", "infoid2", "fileBrowserMgr"); the controller above implements it, so that the
// screens reach it without including its header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/engine.h"

namespace kzc::shell {

// The measurement run of the main screen (BLEDataManager).
class MeasurementControls : public engine::Behaviour {
  public:
    // The step indicator: every step lit, or only step `idx`.
    virtual void _InitIndicatorImage() = 0;
    virtual void _ChangeIndicatorImage(std::int32_t idx) = 0;
    // Closes the headset stream's gate.
    virtual void onClickDataPause() = 0;
    // Takes the drawn measurement down and clears its buffers.
    virtual void AllInit() = 0;
    // Clears the buffers and counters.
    virtual void BDMInitialization() = 0;
    // Starts the scripted measurement.
    virtual void MeasureFlowStart() = 0;
    // Draws a stored record's 140-second spectrum surface, and takes it down again.
    virtual void Draw3DFFTGraph(const std::string& line) = 0;
    virtual void CloseLoaded3DFFTGraph() = 0;
};

// The subject form (InformationInputDialog).
class SubjectFormControls : public engine::Behaviour {
  public:
    // Empties the form for a new subject.
    virtual void OnInitClicked() = 0;
};

// The stored-record opener (FileBrowser_KZC).
class RecordOpenerControls : public engine::Behaviour {
  public:
    // The load-dialog task: shows the picker and waits until it is closed.
    virtual engine::Task ShowLoadDialogCoroutine() = 0;
};

}  // namespace kzc::shell
