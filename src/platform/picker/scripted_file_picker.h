// A file picker without a window, for tests and the headless operator: a script selects
// entries and presses submit or cancel while the dialog is shown. The script runs one step per
// frame from an engine pump once attached; the same actions can be called directly.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/picker/file_picker.h"

namespace kzc::engine {
class Engine;
}

namespace kzc::picker {

class ScriptedFilePicker : public FilePicker {
  public:
    struct Step {
        enum class Kind { Select, Submit, Cancel } kind;
        std::string path;  // Select
    };
    static Step select(std::string path) { return {Step::Kind::Select, std::move(path)}; }
    static Step submit() { return {Step::Kind::Submit, {}}; }
    static Step cancel() { return {Step::Kind::Cancel, {}}; }

    ScriptedFilePicker() = default;
    ~ScriptedFilePicker() override;
    ScriptedFilePicker(const ScriptedFilePicker&) = delete;
    ScriptedFilePicker& operator=(const ScriptedFilePicker&) = delete;

    // Runs the script from a pump of `engine`, one step per frame while the dialog is shown.
    void attach(engine::Engine& engine);
    void detach();
    // Steps for the next dialogs (kept across dialogs until used).
    void script(std::vector<Step> steps);
    std::size_t pendingSteps() const { return steps_.size(); }

    bool ShowLoadDialog(const LoadDialogOptions& options) override;
    bool IsShown() const override { return shown_; }

    // A person's actions in the shown dialog; each returns false when no dialog is shown.
    // Selecting raises the item-selected notification (with multiple selection the entry is
    // added, else it replaces the selection).
    bool selectEntry(const std::string& path);
    // Raises the submit notification, then closes with the selection when it suits the pick
    // mode (existing files for Files); an unsuitable or empty choice keeps the dialog open.
    bool pressSubmit();
    bool pressCancel();

    const LoadDialogOptions& lastOptions() const { return options_; }
    int dialogsShown() const { return dialogsShown_; }
    const std::vector<std::string>& selection() const { return selection_; }

  private:
    void runStep();
    bool suits(const std::string& path) const;

    std::deque<Step> steps_;
    LoadDialogOptions options_;
    std::vector<std::string> selection_;
    bool shown_ = false;
    int dialogsShown_ = 0;
    engine::Engine* engine_ = nullptr;
    int pumpId_ = 0;
};

}  // namespace kzc::picker
