// BLEDataManager's record: the writer of the measurement in its buffers (records/), and a stored
// record's spectra drawn as one surface and taken down again.
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "records/stored_record_reader.h"
#include "shell/kzc_manager.h"

namespace kzc::measurement {

namespace {
// The view width that resetChartDisplay sets when a stored record is closed; closing the live
// chart passes kLiveViewWidth instead.
constexpr int kStoredViewWidth = 3600;
}  // namespace

// Built anew for each save, so the one-call save and the stepwise one hand over the same set of
// buffers. The form and manager are plain pointers that carry no ownership.
records::RecordSource BLEDataManager::recordSource() const {
    return {.form = infoInput.get(),
            .manager = BM.get(),
            .ch1 = ch1Array,
            .ch2 = ch2Array,
            .score = scoreArray,
            .alpha = alphaprotocolArray,
            .smr = smrprotocolArray,
            .betalow = betalowArray};
}

void BLEDataManager::SaveInformationInput() {
    subject::InformationInputDialog* form = infoInput.get();
    if (!form) {
        kzc::Debug::log("SaveInformationInput: no subject form");
        return;
    }
    records::MeasurementRecorder::writeHeader(*form, BM.get(), plainString);
}

bool BLEDataManager::BasicTestSave() {
    return recorder_.save(recordSource(), plainString);
}
// The stepwise form of BasicTestSave. The source is handed over only here, so this comes before
// BasicTestSaveDone and FinishBasicTestSave.
bool BLEDataManager::BeginBasicTestSave() {
    return recorder_.begin(recordSource(), plainString);
}
bool BLEDataManager::BasicTestSaveDone() const {
    return recorder_.done();
}
bool BLEDataManager::FinishBasicTestSave() {
    return recorder_.finish(plainString);
}

// Loads the record into the same arrays a live measurement fills, so the two cannot be held at
// once. A failed load returns before anything is drawn.
void BLEDataManager::Draw3DFFTGraph(const std::string& line) {
    if (!records::loadStoredRecord(line, BM.get(), {ch1Array, ch2Array, ch1_3DFFTArray, ch2_3DFFTArray}))
        return;
    // The left edge goes to the end of the record: 140 seconds of 31 spectrum values each make
    // 4340.
    FFT3DViewPortLeft = records::kStoredSeconds * FFT3DHzSize;  // 4340
    draw3DFFT140Chart();
}

void BLEDataManager::CloseLoaded3DFFTGraph() {
    // Zeroes the indices and clears the charts even without a manager. The sample arrays keep
    // their contents.
    resetChartDisplay(kStoredViewWidth);
    if (shell::KZCManager* manager = BM.get()) {
        manager->View50SecondSetting();
        manager->HideFFTBlankTitlebar();
    }
}

}  // namespace kzc::measurement
