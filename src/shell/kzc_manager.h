// The controller of the main scene "KZC": owns its windows and dialogs, starts a measurement,
// opens a stored record, returns to the first page, and offers the panel operations that the
// measurement, record and analysis controllers use.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/event.h"
#include "platform/engine/ui.h"
#include "shell/recent_files.h"
#include "shell/screen_parts.h"

namespace kzc::shell {

class TrainSceneManager;

class KZCManager : public engine::BehaviourOf<KZCManager> {
  public:
    static constexpr const char* kTypeName = "KZCManager";

    // Scene references (set in the scene data, read by the code).
    engine::Ref<MeasurementControls> BDM;
    engine::Ref<TrainSceneManager> tsm;
    engine::Ref<SubjectFormControls> infoid2;
    engine::ObjectRef MainWindow;
    engine::ObjectRef MeasureWindow;
    engine::ObjectRef InformationInputDialog2;
    engine::ObjectRef AnalysisRequestDialog;
    engine::ObjectRef BoxPainting;
    engine::ObjectRef FFT3dBox;
    engine::ObjectRef FFTBlankTitlebar;
    engine::ObjectRef LabelManager;
    engine::ObjectRef TimeLabelManager;
    engine::ObjectRef ErrorMsgDialog;
    engine::ObjectRef GuideDialog;
    engine::ObjectRef LeftCamera;
    engine::ObjectRef RightCamera;
    engine::ObjectRef recentFileList;
    engine::ObjectRef ExitBtn;
    engine::Ref<RecordOpenerControls> fileBrowserMgr;

    // The current record: full path and file name (the result step swaps in the .kzf name).
    static inline std::string savePath;
    static inline std::string saveFileName;

    // Raised when the scene returns to its first page.
    static inline engine::Event<> BackFirstPage_evt;

    void configure(const engine::SceneData& data) override;
    void Awake() override;
    void Start() override;

    void SetMainUi();
    void MeasureStartButtonOnClick();
    void FileOpenButtonOnClick();
    void RecordInquireOnClick();
    void ShowErrorMsg(const std::string& message);
    // The error dialog's OK button.
    void HideErrorMsg();
    void BackFirstPage();
    void Result_Next_Btn();
    void View50SecondSetting();
    void View140SecondSetting();
    void ShowBasicNoticeDialog() {}

    void ShowBoxPainting();
    void HideBoxPainting();
    void ShowLabelManager();
    void HideLabelManager();
    void ShowTimeLabelManager();
    void HideTimeLabelManager();
    void ShowFFT3DBox();
    void HideFFT3DBox();
    void HideFFTBlankTitlebar();
    void ShowLeftCamera();
    void HideLeftCamera();
    void ShowRightCamera();
    void HideRightCamera();

    std::vector<RecentFiles> LoadRecentFiles();
    void _Init_RecentFileList();
};

}  // namespace kzc::shell
