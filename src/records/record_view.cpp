#include "records/record_view.h"

#include "platform/base/debug_log.h"
#include "platform/picker/file_picker.h"
#include "records/file_browser_kzc.h"
#include "records/record_format.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"

namespace kzc::records {

void RecordView::configure(const engine::SceneData& d) {
    BDM = d.component<shell::MeasurementControls>("BDM");
    BM = d.component<shell::KZCManager>("BM");
    MeasureWindow = d.object("MeasureWindow");
    FileOpenPopUp_rect = d.object("FileOpenPopUp_rect");
}

void RecordView::DrawSelectedRecord() {
    shell::MeasurementControls* bdm = BDM.get();
    shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance();
    if (!bdm || !info) return;
    if (auto* popup = FileOpenPopUp_rect.get()) popup->setActive(false);
    if (engine::Object* window = MeasureWindow.get()) {
        window->setActive(true);
        if (engine::Object* form = window->child(4)) form->setActive(false);
    }
    gameObject().setActive(true);

    const std::string& path = info->CurrentSelectFilePath;
    picker::FilePicker* p = picker::FilePicker::current();
    Result<std::string> text = p ? p->ReadAllText(path) : readWholeFile(path, kRecordFileLimit);
    if (!text) {
        kzc::Debug::log("RecordView: " + text.error());
        if (auto* m = BM.get()) m->ShowErrorMsg(FileBrowser_KZC::kBadFileText);
        return;
    }
    if (auto* m = BM.get()) {
        m->View140SecondSetting();
        // The chart cameras are off since the last measurement's rest step: without them the
        // stored surfaces would not be drawn at all.
        m->ShowLeftCamera();
        m->ShowRightCamera();
    }
    bdm->Draw3DFFTGraph(*text);
}

void RecordView::CloseRecord() {
    if (auto* bdm = BDM.get()) bdm->CloseLoaded3DFFTGraph();
    if (auto* m = BM.get()) {
        m->HideLeftCamera();
        m->HideRightCamera();
    }
    gameObject().setActive(false);
    if (auto* m = BM.get()) m->BackFirstPage();
}

}  // namespace kzc::records
