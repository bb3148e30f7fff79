// BLEDataManager: a signal library that fails, or a headband whose connection drops, stops the
// measurement where it is. A record built from a stream that stopped, or from steps that were
// never scored, would look complete to the service, so nothing is recorded or uploaded.
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "shell/kzc_manager.h"

namespace kzc::measurement {

bool BLEDataManager::stoppedBySignalFailure() {
    if (!signalFailure_.empty()) return true;
    headset::SampleStream* s = stream();
    if (!s || s->signalFailure().empty()) return false;
    stopForSignalFailure(s->signalFailure());
    return true;
}

void BLEDataManager::stopForSignalFailure(const std::string& why) {
    if (!signalFailure_.empty()) return;
    signalFailure_ = why;
    setStreamGate(true, true);
    restStateBool = attentionStateBool = concentrationStateBool = false;
    Close3DFFTGraph();
    if (BM) BM->HideBoxPainting();
    stopEffects();
    kzc::Debug::log("Measurement stopped: " + why);
    if (BM) BM->ShowErrorMsg(std::string(kLibraryFailedText) + why);
}

bool BLEDataManager::headbandLost() const {
    headset::SampleStream* s = stream();
    return s && s->connectionLost;
}

void BLEDataManager::Update() {
    // Not from inside the flow's own task: going back to the first page ends that task.
    if (needsHeadband_ && flowRunning() && headbandLost()) stopForLostHeadband();
    if (engine::Object* pairAgain = PairAgainButton.get()) {
        const bool lost = headbandLost() && !flowRunning();
        if (pairAgain->activeSelf() != lost) pairAgain->setActive(lost);
    }
}

void BLEDataManager::PairAgain() {
    kzc::Debug::log("PairAgain: back to the Bluetooth scene to pair the headband again");
    engine::Engine::current().loadScene("Bluetooth");
}

void BLEDataManager::stopForLostHeadband() {
    needsHeadband_ = false;
    kzc::Debug::log("Measurement stopped: the headband disconnected");
    stopAllCoroutines();
    if (!BM) return;
    BM->BackFirstPage();
    BM->ShowErrorMsg(kHeadbandLostText);
}

}  // namespace kzc::measurement
