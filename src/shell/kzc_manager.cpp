/*
 * Drives the main screen by switching windows, dialogs and cameras on and off and by calling the
 * measurement, form, sound and record controllers. Scene data supplies the references first, Awake
 * then fills the recent list, and Start binds the three main buttons to their handlers. A press
 * leads to the measurement window, the load dialog or a web page. BackFirstPage and
 * Result_Next_Btn both reset the measurement, the first ending on the main window and the second
 * going straight into a new run. A scene object or controller that is absent is skipped, so the
 * remaining steps still run.
 */
#include "shell/kzc_manager.h"

#include <clocale>
#include <locale>

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene3d.h"
#include "shell/define.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"
#include "sound/sound_manager.h"

namespace kzc::shell {

namespace {

constexpr const char* kStoragePermission = "android.permission.READ_EXTERNAL_STORAGE";

// Skips an empty reference, so callers need no check of their own. The trace note comes before
// setActive, so anything that activation sets off is traced after it.
void setShown(const engine::ObjectRef& object, bool shown) {
    if (auto* o = object.get()) {
        kzc::CallTrace::note((shown ? "show " : "hide ") + o->name);
        o->setActive(shown);
    }
}

// The main screen's calls into the measurement, subject form, sound and record opener; each is
// safe when the scene has no such controller.
void initIndicatorImage(MeasurementControls* bdm) {
    if (bdm) bdm->_InitIndicatorImage();
}
void dataPause(MeasurementControls* bdm) {
    if (bdm) bdm->onClickDataPause();
}
void allInit(MeasurementControls* bdm) {
    if (bdm) bdm->AllInit();
}
void initSubjectForm(SubjectFormControls* form) {
    if (form) form->OnInitClicked();
}
// Goes through the process-wide instance instead of a scene reference, since the living sound
// manager may come from an earlier scene.
void stopAllSoundEffects() {
    if (auto* sound = sound::SoundManager::instance.get()) sound->StopAllSE();
}

// One row of the view settings: both cameras and both spectrum frames.
struct ViewSetting {
    // Used for both cameras, which differ only in their viewports.
    engine::Vec3 cameraPosition;
    float orthographicSize;
    engine::Rect leftViewport;
    engine::Rect rightViewport;
    engine::Vec2 upperMin, upperMax;
    engine::Vec2 lowerMin, lowerMax;
};

// The initializers are positional and must follow the field order of ViewSetting. Both frames run
// from 0.225 to 0.775 across; the upper one covers 0.5 to 0.88 in height and the lower one 0.1 to
// 0.5, so they meet at 0.5 without overlapping.
constexpr ViewSetting kView50 = {{-30, 16, -56.69f},
                                 12,
                                 {0.31f, 0.45f, 0.4f, 0.25f},
                                 {0.31f, 0.165f, 0.4f, 0.25f},
                                 {0.225f, 0.5f},
                                 {0.775f, 0.88f},
                                 {0.225f, 0.1f},
                                 {0.775f, 0.5f}};
// Differs from kView50 in camera x, size and widths. The size of 18 instead of 12 takes in more of
// the scene, and the frames widen from 0.55 to 0.8 while keeping their heights.
constexpr ViewSetting kView140 = {{14, 16, -56.69f},
                                  18,
                                  {0.1f, 0.45f, 0.8f, 0.3f},
                                  {0.1f, 0.15f, 0.8f, 0.3f},
                                  {0.1f, 0.5f},
                                  {0.9f, 0.88f},
                                  {0.1f, 0.1f},
                                  {0.9f, 0.5f}};

// An object without a Camera component is still moved; only the size and viewport are left out.
void placeCamera(const engine::ObjectRef& object, const ViewSetting& v, const engine::Rect& viewport) {
    engine::Object* o = object.get();
    if (!o) return;
    o->transform.localPosition = v.cameraPosition;
    if (auto* camera = o->getComponent<engine::Camera>()) {
        camera->orthographicSize = v.orthographicSize;
        camera->rect = viewport;
    }
}

// The frame is chosen by its position among the children, so reordering them in the scene would
// anchor a different object. A missing box or child changes nothing.
void anchorFrame(engine::Object* box, std::size_t index, engine::Vec2 min, engine::Vec2 max) {
    engine::Object* frame = box ? box->child(index) : nullptr;
    if (!frame) return;
    frame->hasRect = true;
    frame->rect.anchorMin = min;
    frame->rect.anchorMax = max;
}

}  // namespace

// The strings are keys in the scene data and must change together with it. This has to run before
// Awake, which already needs recentFileList to fill the rows.
void KZCManager::configure(const engine::SceneData& d) {
    BDM = d.component<MeasurementControls>("BDM");
    tsm = d.component<TrainSceneManager>("tsm");
    infoid2 = d.component<SubjectFormControls>("infoid2");
    MainWindow = d.object("MainWindow");
    MeasureWindow = d.object("MeasureWindow");
    InformationInputDialog2 = d.object("InformationInputDialog2");
    AnalysisRequestDialog = d.object("AnalysisRequestDialog");
    BoxPainting = d.object("BoxPainting");
    FFT3dBox = d.object("FFT3dBox");
    FFTBlankTitlebar = d.object("FFTBlankTitlebar");
    LabelManager = d.object("LabelManager");
    TimeLabelManager = d.object("TimeLabelManager");
    ErrorMsgDialog = d.object("ErrorMsgDialog");
    GuideDialog = d.object("GuideDialog");
    LeftCamera = d.object("LeftCamera");
    RightCamera = d.object("RightCamera");
    recentFileList = d.object("recentFileList");
    ExitBtn = d.object("ExitBtn");
    fileBrowserMgr = d.component<RecordOpenerControls>("fileBrowserMgr");
}

void KZCManager::Awake() {
    _Init_RecentFileList();
    engine::Engine::current().application().neverSleep = true;
    // Number and date texts read the same on every phone: the whole process uses the classic
    // ("C") formats, for C++ streams and for the C library alike.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

void KZCManager::Start() {
    // Begins with every step lit; MeasureStartButtonOnClick later narrows this to step 0.
    initIndicatorImage(BDM.get());
    auto& app = engine::Engine::current().application();
    // The answer is not awaited.
    if (!app.hasUserAuthorizedPermission(kStoragePermission)) app.requestUserPermission(kStoragePermission);
    SetMainUi();
}

void KZCManager::SetMainUi() {
    struct Binding {
        const char* name;
        void (KZCManager::*handler)();
    };
    // Each name must match an object in the scene. A button that is not found is logged and the
    // others are still bound.
    const Binding bindings[] = {
        {"MeasureStartButton", &KZCManager::MeasureStartButtonOnClick},
        {"FileOpenButton", &KZCManager::FileOpenButtonOnClick},
        {"RecordInquireButton", &KZCManager::RecordInquireOnClick},
    };
    engine::Ref<KZCManager> self(this);
    for (const auto& b : bindings) {
        // The main window is searched first, so a button of the same name elsewhere is taken only
        // when the window has none.
        engine::Object* o = MainWindow ? MainWindow->findDeep(b.name) : nullptr;
        if (!o) o = engine::Engine::current().find(b.name);
        auto* button = o ? o->getComponent<engine::Button>() : nullptr;
        if (!button) {
            kzc::Debug::log(std::string("SetMainUi: no button named ") + b.name);
            continue;
        }
        // Dropping earlier listeners keeps a second call of SetMainUi from running a handler twice
        // per click.
        button->onClick.removeAllListeners();
        auto handler = b.handler;
        // The listener holds a Ref and tests it on each click instead of capturing a bare this,
        // because the button may outlive the manager.
        button->onClick.addListener([self, handler] {
            if (KZCManager* m = self.get()) (m->*handler)();
        });
    }
}

// Also the last step of Result_Next_Btn, so it sets both windows itself and does not rely on which
// one was showing.
void KZCManager::MeasureStartButtonOnClick() {
    setShown(ExitBtn, false);
    kzc::Debug::log("MeasureStartButtonOnClick");
    if (auto* bdm = BDM.get()) bdm->_ChangeIndicatorImage(0);  // ContentState Info: only the first step lit
    setShown(MainWindow, false);
    setShown(MeasureWindow, true);
}

void KZCManager::FileOpenButtonOnClick() {
    kzc::Debug::log("FileOpenButtonOnClick");
    // The coroutine runs on the record opener, so this handler returns at once while the picker is
    // still open.
    if (auto* browser = fileBrowserMgr.get()) browser->startCoroutine(browser->ShowLoadDialogCoroutine());
}

void KZCManager::RecordInquireOnClick() {
    kzc::Debug::log("RecordInquireOnClick");
    // Relies on the base address ending in "/", as the two parts are joined without a separator.
    engine::Engine::current().application().openUrl(Define::URL + "list");
}

void KZCManager::ShowErrorMsg(const std::string& message) {
    engine::Object* dialog = ErrorMsgDialog.get();
    if (!dialog) {
        kzc::Debug::log("ShowErrorMsg without an error dialog: " + message);
        return;
    }
    dialog->setActive(true);
    // The note that a record was kept belongs to upload failures only.
    if (engine::Object* kept = dialog->find("RecordSavedText")) kept->setActive(false);
    // The message goes into the first Text found under the second child, so that child's position
    // in the dialog matters. Without it the dialog still opens, with its old text.
    engine::Object* box = dialog->child(1);
    auto* text = box ? box->getComponentInChildren<engine::Text>() : nullptr;
    if (text) text->text = message;
}

void KZCManager::HideErrorMsg() {
    setShown(ErrorMsgDialog, false);
}

void KZCManager::BackFirstPage() {
    initSubjectForm(infoid2.get());

    // Puts the form back in place of the request dialog, so the next measurement begins with
    // subject entry.
    setShown(AnalysisRequestDialog, false);
    setShown(InformationInputDialog2, true);
    setShown(MainWindow, true);
    setShown(MeasureWindow, false);
    if (engine::Object* w = MeasureWindow.get()) {
        // The record view is found by position: it must stay the seventh child of MeasureWindow.
        if (engine::Object* recordView = w->child(6)) {
            kzc::CallTrace::note("hide " + recordView->name);
            recordView->setActive(false);
        }
    }

    initIndicatorImage(BDM.get());
    // The stream's gate is closed before AllInit clears the buffers, so that no new data follows
    // into the cleared state.
    dataPause(BDM.get());
    allInit(BDM.get());

    HideBoxPainting();
    _Init_RecentFileList();
    stopAllSoundEffects();
    setShown(ExitBtn, true);

    // Raised last, so listeners find the windows, buffers and recent list already reset. The test
    // keeps the trace free of a note when nobody listens.
    if (BackFirstPage_evt.hasListeners()) {
        kzc::CallTrace::note("BackFirstPage_evt");
        BackFirstPage_evt.invoke();
    }
}

// Resets like BackFirstPage, but does not reload the recent list or raise BackFirstPage_evt,
// because the first page is not where it ends.
void KZCManager::Result_Next_Btn() {
    initSubjectForm(infoid2.get());
    setShown(AnalysisRequestDialog, false);
    setShown(InformationInputDialog2, true);
    setShown(MainWindow, true);
    setShown(MeasureWindow, false);
    initIndicatorImage(BDM.get());
    dataPause(BDM.get());
    HideBoxPainting();
    setShown(ExitBtn, true);
    stopAllSoundEffects();
    allInit(BDM.get());
    // Must stay last: it hides the main window and exit button shown above, opens the measurement
    // window again and replaces the fully lit indicator with step 0 alone.
    MeasureStartButtonOnClick();
}

namespace {

// Switches the spectrum box on as well, but leaves the active state of both cameras alone.
// Children 1 and 2 of the box are the upper and lower frames.
void applyView(KZCManager& m, const ViewSetting& v) {
    placeCamera(m.LeftCamera, v, v.leftViewport);
    placeCamera(m.RightCamera, v, v.rightViewport);
    m.ShowFFT3DBox();
    anchorFrame(m.FFT3dBox.get(), 1, v.upperMin, v.upperMax);
    anchorFrame(m.FFT3dBox.get(), 2, v.lowerMin, v.lowerMax);
}

}  // namespace

void KZCManager::View50SecondSetting() {
    applyView(*this, kView50);
}
void KZCManager::View140SecondSetting() {
    applyView(*this, kView140);
}

void KZCManager::ShowBoxPainting() {
    setShown(BoxPainting, true);
}
void KZCManager::HideBoxPainting() {
    setShown(BoxPainting, false);
}
void KZCManager::ShowLabelManager() {
    setShown(LabelManager, true);
}
void KZCManager::HideLabelManager() {
    setShown(LabelManager, false);
}
void KZCManager::ShowTimeLabelManager() {
    setShown(TimeLabelManager, true);
}
void KZCManager::HideTimeLabelManager() {
    setShown(TimeLabelManager, false);
}
void KZCManager::ShowFFT3DBox() {
    setShown(FFT3dBox, true);
}
void KZCManager::HideFFT3DBox() {
    setShown(FFT3dBox, false);
}
void KZCManager::HideFFTBlankTitlebar() {
    setShown(FFTBlankTitlebar, false);
}
void KZCManager::ShowLeftCamera() {
    setShown(LeftCamera, true);
}
void KZCManager::HideLeftCamera() {
    setShown(LeftCamera, false);
}
void KZCManager::ShowRightCamera() {
    setShown(RightCamera, true);
}
void KZCManager::HideRightCamera() {
    setShown(RightCamera, false);
}

std::vector<RecentFiles> KZCManager::LoadRecentFiles() {
    return LoadStoredRecentFiles();
}

// Runs at Awake and again on each return to the first page, so records added in between appear.
void KZCManager::_Init_RecentFileList() {
    kzc::CallTrace::note("_Init_RecentFileList");
    engine::Object* rows = recentFileList.get();
    if (rows) {
        // Hiding the rows first removes leftovers: if the list shrinks from five entries to three,
        // rows 3 and 4 stay hidden.
        for (std::size_t i = 0; i < kRecentFileRows && i < rows->childCount(); ++i)
            rows->child(i)->setActive(false);
    }

    // Instance returns null during shutdown; the local list then stands in, so the rows can still
    // be filled.
    PlayerInfo* info = Singletion<PlayerInfo>::Instance();
    std::vector<RecentFiles> fallback;
    std::vector<RecentFiles>& list = info ? info->recentFileList : fallback;
    list = LoadRecentFiles();

    for (std::size_t i = 0; i < list.size(); ++i) {
        // A reference, so the cut changes the shared list itself, even for entries without a row;
        // nothing is written back to storage here. For "A|3|2|15|Kim" the last bar is at 8, and
        // substr(9) leaves "Kim".
        RecentFiles& entry = list[i];
        // Coded names carry school, grade, class and number before the name itself.
        if (auto bar = entry.Name.rfind('|'); bar != std::string::npos)
            entry.Name = entry.Name.substr(bar + 1);
        engine::Object* row = rows ? rows->child(i) : nullptr;
        if (!row) continue;
        row->setActive(true);
        // The order must match the row's first four children. Numbering starts at 0, so the first
        // row shows "0".
        const std::string texts[] = {std::to_string(i), entry.Name, entry.Date, entry.State};
        for (std::size_t k = 0; k < 4; ++k) {
            engine::Object* cell = row->child(k);
            if (auto* t = cell ? cell->getComponent<engine::Text>() : nullptr) t->text = texts[k];
        }
    }
}

}  // namespace kzc::shell
