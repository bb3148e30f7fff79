// BLEDataManager: the block availability test, the block store, the background bookkeeping and
// the neurofeedback protocol step.
#include <algorithm>
#include <cmath>

#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/native/tarvik_library.h"
#include "sound/sound_manager.h"

namespace kzc::measurement {

// Each callback captures the library's raw pointer. When the library cannot be had, the struct
// goes back with no callbacks set, and drawBoxPainting tests complete() before it calls one.
ScoringFunctions ScoringFunctions::fromLibrary() {
    ScoringFunctions f;
    Result<native::Tarvik*> lib = native::Tarvik::get();
    if (!lib.ok()) return f;
    native::Tarvik* t = lib.value();
    f.alpha2ch = [t](double* a, double* b) { return t->alpha2ch(a, b); };
    f.smr2ch = [t](double* a, double* b) { return t->smr2ch(a, b); };
    f.betaLow2ch = [t](double* a, double* b) { return t->betaLow2ch(a, b); };
    f.getScore = [t] { return t->getScore(); };
    return f;
}

// A block is ready once channel 1 holds at least one spectrum and samplingRate raw samples.
// Channel 2 is not asked, and with no stream the answer is false.
bool BLEDataManager::blockAvailable() const {
    headset::SampleStream* s = stream();
    return s && s->getCH1FFTSize() >= 1 && s->getCH1DataSize() >= samplingRate;
}

// Tests all the room a block needs before storeBlock writes anything, so a block is stored whole
// or not at all. Only channel 1's array sizes are read. The channel 2 arrays are written at the
// same indices, so they must be at least as long.
bool BLEDataManager::blockFits() const {
    // A block may end exactly at the array's end. With 250 samples a block and an array of 1000,
    // index 750 fits because 1000 > 1000 is false, while 751 does not.
    if (count >= maxSecond || currentIndex + samplingRate > static_cast<std::int32_t>(ch1Array.size()) ||
        FFT3DcurrentIndex + FFT3DHzSize > static_cast<std::int32_t>(ch1_3DFFTArray.size()) ||
        BandcurrentIndex + BandSize > static_cast<std::int32_t>(ch1BandArray.size())) {
        return false;
    }
    // A scored block needs a verdict slot of its phase and a score slot.
    const std::int32_t* phaseIndex = restStateBool            ? &alphaprotocolIndex
                                     : attentionStateBool     ? &smrprotocolIndex
                                     : concentrationStateBool ? &betalowIndex
                                                              : nullptr;
    // Outside the three scored phases drawBoxPainting writes no verdict or score, so room in the
    // buffers is enough.
    if (!phaseIndex) return true;
    return *phaseIndex < protocolSampleSize && scoreIndex < static_cast<std::int32_t>(scoreArray.size());
}

// Appends one block of raw samples, spectrum and band values for both channels. It returns false,
// with no index moved, when there is no stream or no room.
bool BLEDataManager::storeBlock() {
    headset::SampleStream* s = stream();
    if (!s) return false;
    // All six pulls come before the room test, so they are made for a dropped block too.
    auto raw1 = s->getCh1RawData(samplingRate);
    auto raw2 = s->getCh2RawData(samplingRate);
    auto fft1 = s->getCh1FFTData(FFTSize);
    auto fft2 = s->getCh2FFTData(FFTSize);
    auto band1 = s->getCh1BandData(BandSize);
    auto band2 = s->getCh2BandData(BandSize);
    if (!blockFits()) {
        kzc::Debug::log("Block dropped: the measurement buffers are full (count " + std::to_string(count) +
                        ")");
        return false;
    }
    // A short pull (the stream gives {0}) writes zeros instead of reading past it.
    auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    const auto ci = static_cast<std::size_t>(currentIndex);
    for (std::size_t i = 0; i < static_cast<std::size_t>(samplingRate); ++i) {
        ch1Array[ci + i] = at(raw1, i);
        ch2Array[ci + i] = at(raw2, i);
    }
    // One index serves both channels, which keeps equal positions in ch1Array and ch2Array in the
    // same block.
    currentIndex += samplingRate;
    const auto fi = static_cast<std::size_t>(FFT3DcurrentIndex);
    // FFTSize values were asked for, but a block takes FFT3DHzSize slots in the spectrum arrays,
    // and the index below moves by that same width.
    for (std::size_t i = 0; i < static_cast<std::size_t>(FFT3DHzSize); ++i) {
        ch1_3DFFTArray[fi + i] = at(fft1, i);
        ch2_3DFFTArray[fi + i] = at(fft2, i);
    }
    FFT3DcurrentIndex += FFT3DHzSize;
    const auto bi = static_cast<std::size_t>(BandcurrentIndex);
    for (std::size_t i = 0; i < static_cast<std::size_t>(BandSize); ++i) {
        ch1BandArray[bi + i] = at(band1, i);
        ch2BandArray[bi + i] = at(band2, i);
    }
    BandcurrentIndex += BandSize;
    // The count rises together with the three indices. After resetChartDisplay has zeroed them,
    // three stored blocks give count 3 and a currentIndex of 3 * samplingRate.
    ++count;
    return true;
}

// Moves the view's left edge to the end of the stored spectra and the time scope on by one: from 0
// and 0 it goes to 0 and 1, then to 1 and 2. The start must take the old end before the end is
// raised.
void BLEDataManager::backgroundBookkeeping() {
    FFT3DViewPortLeft = FFT3DcurrentIndex;
    scopeStartTime = scopeEndTime;
    scopeEndTime = scopeEndTime + 1;
}

// Scores the newest stored block with the running phase's protocol, so storeBlock has to run
// first. A step that returns early moves no index.
void BLEDataManager::drawBoxPainting() {
    if (rim) rim->setActive(true);

    std::function<int(double*, double*)>* protocol = nullptr;
    std::vector<bool>* verdicts = nullptr;
    std::int32_t* verdictIndex = nullptr;
    if (!scoring.complete()) scoring = ScoringFunctions::fromLibrary();
    if (restStateBool) {
        protocol = &scoring.alpha2ch, verdicts = &alphaprotocolArray, verdictIndex = &alphaprotocolIndex;
    } else if (attentionStateBool) {
        protocol = &scoring.smr2ch, verdicts = &smrprotocolArray, verdictIndex = &smrprotocolIndex;
    } else if (concentrationStateBool) {
        protocol = &scoring.betaLow2ch, verdicts = &betalowArray, verdictIndex = &betalowIndex;
    } else {
        return;
    }
    // With no block stored, the start of the newest one would be negative and turn into a huge
    // offset. The other two tests keep the verdict and score writes inside their arrays. This case
    // skips the step without stopping the measurement.
    if (BandcurrentIndex < BandSize || *verdictIndex >= static_cast<std::int32_t>(verdicts->size()) ||
        scoreIndex >= static_cast<std::int32_t>(scoreArray.size())) {
        kzc::Debug::log("Protocol step skipped: no room for its verdict or score");
        return;
    }
    if (!scoring.complete()) {
        // Unscored steps would read as a subject who never succeeded.
        kzc::Result<native::Tarvik*> lib = native::Tarvik::get();
        stopForSignalFailure(lib.ok() ? std::string("the neurofeedback functions are not bound")
                                      : lib.error());
        return;
    }

    // The band values of the newest block only.
    std::array<double, BandSize> band1{};
    std::array<double, BandSize> band2{};
    // storeBlock has already moved the index past the block, so the newest values begin one
    // BandSize back: at 3 * BandSize the copy starts at 2 * BandSize, the third block.
    const auto from = static_cast<std::size_t>(BandcurrentIndex - BandSize);
    // The protocol functions take non-const pointers, so they get copies and cannot alter the
    // stored band values.
    std::copy_n(ch1BandArray.begin() + static_cast<std::ptrdiff_t>(from), BandSize, band1.begin());
    std::copy_n(ch2BandArray.begin() + static_cast<std::ptrdiff_t>(from), BandSize, band2.begin());

    // Any nonzero return counts as success. getScore takes no band values, so it is called
    // straight after the protocol call it belongs to.
    const bool verdict = (*protocol)(band1.data(), band2.data()) != 0;
    const double score = scoring.getScore();
    if (!std::isfinite(score)) {
        stopForSignalFailure("the neurofeedback library's getScore gave no valid score");
        return;
    }
    // Scores of all three phases share one array, while verdicts go to the phase's own. That is
    // why two indices are advanced.
    scoreArray[static_cast<std::size_t>(scoreIndex)] = score;
    (*verdicts)[static_cast<std::size_t>(*verdictIndex)] = verdict;
    ++*verdictIndex;
    ++scoreIndex;

    // Past the last piece cell is null. The step is still scored and can still play its sound, but
    // no picture changes.
    const auto piece = static_cast<std::size_t>(externalI);
    engine::RawImage* cell = piece < colorRawImagePieces.size() ? colorRawImagePieces[piece].get() : nullptr;
    if (cell && rim) {
        const engine::Vec3& p = cell->gameObject().transform.localPosition;
        rim->transform.localPosition = {p.x, p.y, 0};
    }
    if (verdict) {
        if (cell) cell->gameObject().setActive(true);
        if (sound::SoundManager::instance) sound::SoundManager::instance->PlayNeuroFeedBackSound();
    }
    // Moves on after a failed verdict as well, so that step's piece stays as it was and the next
    // step works on the next piece.
    ++externalI;
}

}  // namespace kzc::measurement
