/*
 * Supplies bodies for the controllers, chart feed and record functions that the measurement calls,
 * so its flow can be tested without drawing, uploading or writing a file. Most calls append a
 * fixed text to one shared log, which tests then search by count or position. Saving also copies
 * the controller's notice and counters into that log, because they may change afterwards. A few
 * bodies do more than log: the picture box is really shown and hidden, and the
 * return-to-first-page event is really raised.
 */
#include "standins.h"

#include <algorithm>

#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "measurement/ble_data_manager.h"
#include "records/stored_record_reader.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"
#include "subject/information_input_dialog.h"

namespace kzc::testing {

// One log serves the whole process, so entries and the saveSucceeds switch carry over from test to
// test until someone resets them.
StandinLog& standins() {
    static StandinLog log;
    return log;
}
// Matches whole entries only: an error message is counted by its full text, "ShowErrorMsg:"
// included.
int StandinLog::countOf(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}
// To compare the order of two calls, first check that neither is -1, or an absent call would seem
// to come first.
int StandinLog::indexOf(const std::string& call) const {
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

// Covers the component types defined below. ChartFeed and MeasurementRecorder are called directly
// and need no registration.
void registerStandins(engine::ComponentRegistry& r) {
    r.add<shell::KZCManager>();
    r.add<display::SurfaceChart>();
    r.add<display::GridManager>();
    r.add<display::TimeGrid>();
    r.add<service::AnalysisRequest>();
    r.add<subject::InformationInputDialog>();
}

namespace {
void note(const std::string& call) {
    standins().calls.push_back(call);
}
// An object the scene does not supply is passed over, so the call is still logged.
void show(const engine::ObjectRef& o, bool on) {
    if (o) o->setActive(on);
}
}  // namespace

}  // namespace kzc::testing

using kzc::testing::note;
using kzc::testing::show;

namespace kzc::shell {
void KZCManager::configure(const engine::SceneData& d) {
    GuideDialog = d.object("GuideDialog");
    BoxPainting = d.object("BoxPainting");
    ErrorMsgDialog = d.object("ErrorMsgDialog");
}
void KZCManager::Awake() {}
void KZCManager::Start() {}
void KZCManager::ShowErrorMsg(const std::string& message) {
    note("ShowErrorMsg:" + message);
}
// Logged before the listeners run, so whatever they log in turn comes after this entry.
void KZCManager::BackFirstPage() {
    note("BackFirstPage");
    if (BackFirstPage_evt.hasListeners()) BackFirstPage_evt.invoke();
}
// Switches the real scene object as well, so tests can check its active state and not just the
// log.
void KZCManager::ShowBoxPainting() {
    note("ShowBoxPainting"), show(BoxPainting, true);
}
void KZCManager::HideBoxPainting() {
    note("HideBoxPainting"), show(BoxPainting, false);
}
void KZCManager::ShowLabelManager() {
    note("ShowLabelManager");
}
void KZCManager::HideLabelManager() {
    note("HideLabelManager");
}
void KZCManager::ShowTimeLabelManager() {
    note("ShowTimeLabelManager");
}
void KZCManager::HideTimeLabelManager() {
    note("HideTimeLabelManager");
}
void KZCManager::ShowFFT3DBox() {
    note("ShowFFT3DBox");
}
void KZCManager::HideFFT3DBox() {
    note("HideFFT3DBox");
}
void KZCManager::ShowLeftCamera() {
    note("ShowLeftCamera");
}
void KZCManager::HideLeftCamera() {
    note("HideLeftCamera");
}
void KZCManager::ShowRightCamera() {
    note("ShowRightCamera");
}
void KZCManager::HideRightCamera() {
    note("HideRightCamera");
}
// These two leave no entry, so a test cannot tell from the log whether they were called.
void KZCManager::View50SecondSetting() {}
void KZCManager::HideFFTBlankTitlebar() {}
}  // namespace kzc::shell

namespace kzc::display {
void SurfaceChart::configure(const engine::SceneData&) {}
void SurfaceChart::Start() {}
void SurfaceChart::Init() {
    note("SurfaceChart.Init");
}
void SurfaceChart::DestroyMesh() {
    note("SurfaceChart.DestroyMesh");
}
void GridManager::configure(const engine::SceneData&) {}
void GridManager::DestroyGrid() {
    note("DestroyGrid");
}
void TimeGrid::configure(const engine::SceneData&) {}
void TimeGrid::Awake() {}
void TimeGrid::DestroyLabel() {
    note("DestroyLabel");
}
}  // namespace kzc::display

namespace kzc::service {
void AnalysisRequest::configure(const engine::SceneData&) {}
void AnalysisRequest::OnEnable() {}
void AnalysisRequest::Update() {}
// Two entries separate start from completion: the second appears only after half a second of
// engine time, and not at all if the task is stopped during the wait.
engine::Task AnalysisRequest::RequestAnalysis() {
    note("RequestAnalysis");
    co_await engine::WaitForSeconds(0.5);
    note("RequestAnalysis.sent");
}
}  // namespace kzc::service

namespace kzc::subject {
void InformationInputDialog::configure(const engine::SceneData&) {}
void InformationInputDialog::OnEnable() {}
void InformationInputDialog::OnInitClicked() {}
}  // namespace kzc::subject

// The chart feed, the record writer and the stored-record reader the measurement hands its
// buffers to.
namespace kzc::display {
ChartScratch::ChartScratch() = default;
// The logged name differs from the method's: search for draw3DFFTChart here and draw3DFFT140Chart
// for stored data.
void ChartFeed::drawLive(const ChartTargets&, std::span<const double>, std::span<const double>,
                         const LiveChartPosition&) {
    note("draw3DFFTChart");
}
void ChartFeed::drawStored(const ChartTargets&, std::span<const double>, std::span<const double>, int, int) {
    note("draw3DFFT140Chart");
}
void ChartFeed::clear(const ChartTargets&) {}
}  // namespace kzc::display

namespace kzc::records {
namespace {
// Takes its snapshot from the live controller, not from the record source passed to the recorder.
// Without a controller the counters become 0, which still differs from the initial -1 that means
// nothing was saved.
bool standinSave() {
    note("BasicTestSave");
    auto* bdm = engine::Engine::current().findComponent<measurement::BLEDataManager>();
    kzc::testing::standins().noticeAtSave = bdm && bdm->noticeText ? bdm->noticeText->text : "";
    kzc::testing::standins().countAtSave = bdm ? bdm->count : 0;
    kzc::testing::standins().currentIndexAtSave = bdm ? bdm->currentIndex : 0;
    // The snapshot is taken even when a test has chosen failure.
    return kzc::testing::standins().saveSucceeds;
}
}  // namespace
void MeasurementRecorder::writeHeader(const subject::InformationInputDialog&, shell::KZCManager*,
                                      std::string&) {}
bool MeasurementRecorder::save(const RecordSource&, std::string&) {
    return standinSave();
}
// The flow's write off the frame path ends at once here.
bool MeasurementRecorder::begin(const RecordSource&, std::string&) {
    // A chosen failure is reported here, at the start; done and finish return true regardless.
    return standinSave();
}
bool MeasurementRecorder::done() const {
    return true;
}
bool MeasurementRecorder::finish(std::string&) {
    return true;
}
// Reports failure without touching the buffers, so no stored record can be loaded in these tests.
bool loadStoredRecord(const std::string&, shell::KZCManager*, StoredRecordBuffers) {
    return false;
}
}  // namespace kzc::records
