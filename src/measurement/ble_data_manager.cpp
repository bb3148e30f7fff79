// BLEDataManager: scene references, buffer creation and reset, the step indicator, setters,
// triggers and the stream gate.
#include "measurement/ble_data_manager.h"

#include <algorithm>

#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "headset/bt_setup.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"
#include "subject/information_input_dialog.h"

namespace kzc::measurement {

namespace {

const engine::Color kLabelOff{0.5f, 0.5f, 0.5f, 1};
const engine::Color kLabelOn{1, 1, 1, 1};

// The label is looked up as the first child of the indicator's object; an indicator without that
// child, or whose child has no Text, is skipped silently.
void setLabelColor(engine::Image& indicator, const engine::Color& color) {
    if (engine::Object* label = indicator.gameObject().child(0)) {
        if (auto* text = label->getComponent<engine::Text>()) text->color = color;
    }
}

}  // namespace

// Resolves the scene's references by key. The methods below test these references before use, so a
// scene may lack some of these parts.
void BLEDataManager::configure(const engine::SceneData& d) {
    BM = d.component<shell::KZCManager>("BM");
    infoInput = d.component<subject::InformationInputDialog>("infoInput");
    analysisRequest = d.component<service::AnalysisRequest>("analysisRequest");
    gridManager = d.component<display::GridManager>("gridManager");
    timeGridManager = d.component<display::TimeGrid>("timeGridManager");
    auto charts = d.components<display::SurfaceChart>("surfaceCharts");
    // Bounded by both lists: with one chart in the scene the second slot stays empty, and charts
    // beyond the array are ignored.
    for (std::size_t i = 0; i < surfaceCharts.size() && i < charts.size(); ++i) surfaceCharts[i] = charts[i];
    d.bind("updateFFTandBand", updateFFTandBand);
    d.bind("updateProtocol", updateProtocol);
    noticeText = d.component<engine::Text>("noticeText");
    rim = d.object("rim");
    imagesContainer = d.object("imagesContainer");
    grayRawImage = d.component<engine::RawImage>("grayRawImage");
    pieceTemplate = d.object("pieceTemplate");
    PairAgainButton = d.object("PairAgainButton");
    // Emptied first, so configuring again replaces the indicators instead of appending a second
    // set.
    _indicator_imgs.clear();
    for (engine::Image* img : d.components<engine::Image>("_indicator_imgs"))
        _indicator_imgs.emplace_back(img);
    // An entry that is not a path becomes a null texture instead of being skipped, so texture k
    // still belongs to indicator k. A missing key gives an empty list, and the size checks in the
    // indicator methods then leave the sprites as they are.
    auto textures = [&d](const std::string& key) {
        std::vector<std::shared_ptr<engine::Texture>> out;
        if (!d.has(key) || !d.json()[key].is_array()) return out;
        for (auto& path : d.json()[key]) {
            out.push_back(path.is_string()
                              ? engine::Engine::current().resources().loadTexture(path.get<std::string>())
                              : nullptr);
        }
        return out;
    };
    _indicator_On_sp = textures("_indicator_On_sp");
    _indicator_Off_sp = textures("_indicator_Off_sp");
}

// Gives every buffer its full size once. The setters check against the current size, so a write
// before this has run is dropped, and later resets only overwrite the contents.
void BLEDataManager::Start() {
    alphaprotocolArray.assign(protocolSampleSize, false);
    smrprotocolArray.assign(protocolSampleSize, false);
    betalowArray.assign(protocolSampleSize, false);
    scoreArray.assign(scoroSampleSize, 0.0);
    ch1Array.assign(sampleSize, 0.0);
    ch2Array.assign(sampleSize, 0.0);
    ch1_3DFFTArray.assign(FFT3DSampleSize, 0.0);
    ch2_3DFFTArray.assign(FFT3DSampleSize, 0.0);
    ch1BandArray.assign(BandSampleSize, 0.0);
    ch2BandArray.assign(BandSampleSize, 0.0);
    InitSetup();
    colorRawImagePieces.assign(PIECE_CNT, engine::Ref<engine::RawImage>());
}

// The returned id is kept because OnDisable needs it to unsubscribe; the listener captures this,
// so it must not stay registered after the component is gone.
void BLEDataManager::OnEnable() {
    backFirstPageListener_ =
        shell::KZCManager::BackFirstPage_evt.addListener([this] { KZCManager_BackFirstPage_evt(); });
}

void BLEDataManager::OnDisable() {
    shell::KZCManager::BackFirstPage_evt.removeListener(backFirstPageListener_);
    backFirstPageListener_ = 0;
}

// Resets only the scope range, the band index and the total, then initialises the charts; the
// buffers and the other indices are left to BDMInitialization.
void BLEDataManager::InitSetup() {
    scopeEndTime = 0;
    BandcurrentIndex = 0;
    scopeStartTime = 0;
    totalCount = 0;
    for (auto& chart : surfaceCharts) {
        if (chart) chart->Init();
    }
}

// Stops the tasks running on this component, then hides the guide itself, since a stopped task can
// no longer do so.
void BLEDataManager::KZCManager_BackFirstPage_evt() {
    kzc::CallTrace::note("KZCManager_BackFirstPage_evt");
    stopAllCoroutines();
    showGuide(false);
}

// Returns indices, buffers, state flags and text to their starting values together, so no index
// points into values of an earlier measurement. Nothing drawn on the screen is touched; AllInit
// does that.
void BLEDataManager::BDMInitialization() {
    kzc::CallTrace::note("BDMInitialization");
    currentIndex = FFT3DcurrentIndex = totalCount = count = FFT3DViewPortLeft = 0;
    FFT3DViewPortWidth = 1860;
    scopeStartTime = scopeEndTime = BandcurrentIndex = 0;
    alphaprotocolIndex = smrprotocolIndex = betalowIndex = scoreIndex = externalI = 0;
    // Cleared in place: the buffers are made once, at the first run.
    std::fill(alphaprotocolArray.begin(), alphaprotocolArray.end(), false);
    std::fill(smrprotocolArray.begin(), smrprotocolArray.end(), false);
    std::fill(betalowArray.begin(), betalowArray.end(), false);
    std::fill(scoreArray.begin(), scoreArray.end(), 0.0);
    for (auto* buffer :
         {&ch1Array, &ch2Array, &ch1_3DFFTArray, &ch2_3DFFTArray, &ch1BandArray, &ch2BandArray}) {
        std::fill(buffer->begin(), buffer->end(), 0.0);
    }
    restStateBool = attentionStateBool = concentrationStateBool = false;
    plainString.clear();
}

// Full reset: takes down pictures, grid, labels and meshes, hides the boxes, and finally clears
// the data through BDMInitialization. Each screen part is optional, and the data is cleared even
// when all are absent.
void BLEDataManager::AllInit() {
    kzc::CallTrace::note("AllInit");
    DestroyImages();
    if (BM) BM->HideBoxPainting();
    if (gridManager) gridManager->DestroyGrid();
    if (timeGridManager) timeGridManager->DestroyLabel();
    for (auto& chart : surfaceCharts) {
        if (chart) chart->DestroyMesh();
    }
    if (BM) {
        BM->HideLabelManager();
        BM->HideTimeLabelManager();
        BM->HideFFT3DBox();
    }
    BDMInitialization();
}

// Turns every indicator off and then lights one, so at most one is lit whichever was lit before.
// For idx 2 of five indicators, 0, 1, 3 and 4 end up off.
void BLEDataManager::_ChangeIndicatorImage(std::int32_t idx) {
    kzc::CallTrace::note("_ChangeIndicatorImage " + std::to_string(idx));
    for (std::size_t k = 0; k < _indicator_imgs.size(); ++k) {
        engine::Image* img = _indicator_imgs[k].get();
        if (!img) continue;
        if (k < _indicator_Off_sp.size()) img->sprite = _indicator_Off_sp[k];
        setLabelColor(*img, kLabelOff);
    }
    // An index outside the list, such as -1, ends here and leaves all indicators off. The sign is
    // tested before the cast to an unsigned type.
    if (idx < 0 || static_cast<std::size_t>(idx) >= _indicator_imgs.size()) return;
    if (engine::Image* img = _indicator_imgs[static_cast<std::size_t>(idx)].get()) {
        if (static_cast<std::size_t>(idx) < _indicator_On_sp.size())
            img->sprite = _indicator_On_sp[static_cast<std::size_t>(idx)];
        setLabelColor(*img, kLabelOn);
    }
}

// Lights all indicators at once, unlike _ChangeIndicatorImage, which lights a single one.
void BLEDataManager::_InitIndicatorImage() {
    kzc::CallTrace::note("_InitIndicatorImage");
    for (std::size_t k = 0; k < _indicator_imgs.size(); ++k) {
        engine::Image* img = _indicator_imgs[k].get();
        if (!img) continue;
        if (k < _indicator_On_sp.size()) img->sprite = _indicator_On_sp[k];
        setLabelColor(*img, kLabelOn);
    }
}

namespace {
// A setter outside the buffer is ignored: no write ever passes a buffer.
void setAt(std::vector<double>& buffer, std::int32_t index, double data) {
    // For ch1Array, with 250 * 320 = 80000 values, index 79999 is the last one written; 80000 and
    // -1 leave the buffer unchanged.
    if (index >= 0 && static_cast<std::size_t>(index) < buffer.size())
        buffer[static_cast<std::size_t>(index)] = data;
}
}  // namespace

void BLEDataManager::SetCh1Array(std::int32_t index, double data) {
    setAt(ch1Array, index, data);
}
void BLEDataManager::SetCh13DFFTArray(std::int32_t index, double data) {
    setAt(ch1_3DFFTArray, index, data);
}
void BLEDataManager::SetCh1BandArray(std::int32_t index, double data) {
    setAt(ch1BandArray, index, data);
}
void BLEDataManager::SetCh2Array(std::int32_t index, double data) {
    setAt(ch2Array, index, data);
}
void BLEDataManager::SetCh23DFFTArray(std::int32_t index, double data) {
    setAt(ch2_3DFFTArray, index, data);
}
void BLEDataManager::SetCh2BandArray(std::int32_t index, double data) {
    setAt(ch2BandArray, index, data);
}

// Draws nothing directly: it runs whatever listeners the event holds, including those configure
// bound from the scene data.
void BLEDataManager::FFTandBandTrigger() {
    updateFFTandBand.invoke();
}
void BLEDataManager::ProtocolTrigger() {
    updateProtocol.invoke();
}
void BLEDataManager::Chart_FFTandBandChanged() {
    draw3DFFTChart();
}
void BLEDataManager::Chart_ProtocolChanged() {
    drawBoxPainting();
}

// A stream handed down in streamSource takes precedence over the Bluetooth setup's. The result can
// be null, so callers must test it.
headset::SampleStream* BLEDataManager::stream() const {
    if (streamSource) return streamSource;
    return headset::BTSetup::instance.get();
}

// Notifications arriving while cut is true are dropped by the stream, not queued for later.
// stopReady can only clear BTOn, never set it. The call is traced even when there is no stream to
// act on.
void BLEDataManager::setStreamGate(bool cut, bool stopReady) {
    kzc::CallTrace::note(!cut ? "DataCut=false" : stopReady ? "DataCut=true BTOn=false" : "DataCut=true");
    headset::SampleStream* s = stream();
    if (!s) return;
    s->DataCut = cut;
    if (stopReady) s->BTOn = false;
}

void BLEDataManager::OnClickDataStop() {
    setStreamGate(true, true);
}
void BLEDataManager::onClickDataPause() {
    kzc::CallTrace::note("onClickDataPause");
    setStreamGate(true, true);
}
// Opens the gate only; BTOn, which a stop or pause cleared, keeps its value.
void BLEDataManager::onClickDataRestart() {
    setStreamGate(false, false);
}

// Does nothing, and leaves no trace entry, when the screen or its guide dialog is absent.
void BLEDataManager::showGuide(bool shown) {
    if (BM && BM->GuideDialog) {
        kzc::CallTrace::note((shown ? "show " : "hide ") + BM->GuideDialog->name);
        BM->GuideDialog->setActive(shown);
    }
}

}  // namespace kzc::measurement
