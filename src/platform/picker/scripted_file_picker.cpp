/*
 * Plays a queue of selections and button presses against a dialog that exists only as state: a
 * shown flag, the options and the selection. ShowLoadDialog opens it, and once attached a pump
 * takes one queued step per call through the same selectEntry, pressSubmit and pressCancel that
 * can be called directly. A submit that suits the pick mode or a cancel closes the dialog through
 * setOutcome; steps left over wait for the next dialog.
 */
#include "platform/picker/scripted_file_picker.h"

#include <algorithm>
#include <filesystem>

#include "platform/engine/engine.h"

namespace kzc::picker {

ScriptedFilePicker::~ScriptedFilePicker() {
    detach();
    // Another picker set in the meantime stays in place.
    if (current() == this) setCurrent(nullptr);
}

void ScriptedFilePicker::attach(engine::Engine& engine) {
    // Dropping the earlier pump first keeps a second attach from running two steps per frame.
    detach();
    engine_ = &engine;
    pumpId_ = engine.addPump([this](double) { runStep(); });
}

void ScriptedFilePicker::detach() {
    // The pump goes with its engine; only a live engine is asked to drop it.
    if (engine_ && engine::Engine::exists() && &engine::Engine::current() == engine_)
        engine_->removePump(pumpId_);
    engine_ = nullptr;
    pumpId_ = 0;
}

void ScriptedFilePicker::script(std::vector<Step> steps) {
    for (auto& s : steps) steps_.push_back(std::move(s));
}

bool ScriptedFilePicker::ShowLoadDialog(const LoadDialogOptions& options) {
    if (shown_) return false;
    options_ = options;
    selection_.clear();
    shown_ = true;
    ++dialogsShown_;
    return true;
}

bool ScriptedFilePicker::selectEntry(const std::string& path) {
    if (!shown_) return false;
    if (!options_.allowMultiSelection) selection_.clear();
    // A path selected twice is kept once, yet the notification below is raised both times.
    if (std::find(selection_.begin(), selection_.end(), path) == selection_.end()) selection_.push_back(path);
    onItemSelected.invoke(path, fileNameOf(path));
    return true;
}

bool ScriptedFilePicker::suits(const std::string& path) const {
    // With the error code passed in, a path that cannot be queried counts as neither file nor
    // folder instead of throwing.
    std::error_code ec;
    const bool isFile = std::filesystem::is_regular_file(path, ec);
    const bool isFolder = std::filesystem::is_directory(path, ec);
    switch (options_.pickMode) {
        case PickMode::Files:
            return isFile;
        case PickMode::Folders:
            return isFolder;
        case PickMode::FilesAndFolders:
            return isFile || isFolder;
    }
    return false;
}

bool ScriptedFilePicker::pressSubmit() {
    if (!shown_) return false;
    onSubmitButtonClicked.invoke();
    // A listener may have closed the dialog meanwhile; then there is nothing left to check.
    if (!shown_) return true;
    // The empty check is needed because all_of holds for an empty range. The result is true even
    // when the dialog stays open: it says that the press reached a dialog, not that the choice was
    // accepted.
    if (selection_.empty() ||
        !std::all_of(selection_.begin(), selection_.end(), [this](const std::string& p) { return suits(p); }))
        return true;
    shown_ = false;
    setOutcome(true, selection_);
    return true;
}

bool ScriptedFilePicker::pressCancel() {
    if (!shown_) return false;
    shown_ = false;
    setOutcome(false, {});
    return true;
}

void ScriptedFilePicker::runStep() {
    if (!shown_ || steps_.empty()) return;
    // The step leaves the queue before it runs, so a listener that adds steps or opens another
    // dialog never sees it again.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    switch (step.kind) {
        case Step::Kind::Select:
            selectEntry(step.path);
            break;
        case Step::Kind::Submit:
            pressSubmit();
            break;
        case Step::Kind::Cancel:
            pressCancel();
            break;
    }
}

}  // namespace kzc::picker
