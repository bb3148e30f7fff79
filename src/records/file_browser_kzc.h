// The record opener: picks a stored record with the file picker, confirms it in a popup and
// sends it for analysis again.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "shell/screen_parts.h"

namespace kzc::service {
class AnalysisRequest;
}
namespace kzc::shell {
class KZCManager;
}
namespace kzc::picker {
class FilePicker;
}

namespace kzc::records {

class FileBrowser_KZC : public engine::ComponentOf<FileBrowser_KZC, shell::RecordOpenerControls> {
  public:
    static constexpr const char* kTypeName = "FileBrowser_KZC";
    // Shown when a picked file is not a readable record.
    static constexpr const char* kBadFileText = "文件有问题";

    // Scene references.
    engine::ObjectRef MeasureWindow;
    engine::ObjectRef FileOpenPopUp_rect;
    engine::Ref<service::AnalysisRequest> _analysisRequest_mgr;
    // The main screen, for its error dialog (found in the scene when not set).
    engine::Ref<shell::KZCManager> BM;
    // Found by child positions of the popup when the opener is created.
    engine::Ref<engine::Text> _FileName_tmp;
    engine::Ref<engine::Button> FileOpenPopUp_Y_btn;
    engine::Ref<engine::Button> FileOpenPopUp_N_btn;

    void configure(const engine::SceneData& data) override;
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    // The load-dialog task: shows the picker and waits until it is closed.
    engine::Task ShowLoadDialogCoroutine() override;
    void ShowLoadDialog();
    void OnFilesSelected(const std::string& filePath);

    void FileBrowser_OnItemSelected_evt(const std::string& obj, const std::string& name);
    void FileBrowser_OnSubmitButtonClicked_evt();

    // The last submitted record's lines (empty before the first good submit).
    const std::vector<std::string>& openedLines() const { return openedLines_; }

  private:
    void applyPickerSettings();
    void onYes(const std::vector<std::string>& lines);
    void hidePopUp();
    void showBadFile(const std::string& reason);

    std::vector<std::string> openedLines_;
    picker::FilePicker* subscribedPicker_ = nullptr;
    int itemSelectedListener_ = 0;
    int submitListener_ = 0;
};

}  // namespace kzc::records
