// The file-picker port: a load dialog with filters, quick links, an item-selected and a submit
// notification, its result, and reading a picked file's text. One picker serves the process;
// the app (or a test) sets it with FilePicker::setCurrent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/engine/event.h"

namespace kzc::picker {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // with their dot: ".kzi"
};

struct QuickLink {
    std::string name;
    std::string path;
    std::string icon;  // empty: no icon
};

struct PickerSettings {
    bool showAllFilesFilter = true;
    std::vector<Filter> filters;
    std::string defaultFilter;  // an extension of one of the filters; empty: all files
    std::vector<QuickLink> quickLinks;
};

enum class PickMode { Files, Folders, FilesAndFolders };

struct LoadDialogOptions {
    PickMode pickMode = PickMode::Files;
    bool allowMultiSelection = false;
    std::string initialPath;      // empty: the picker's own choice
    std::string initialFilename;  // empty: none
    std::string title = "Load";
    std::string loadButtonText = "Select";
};

// The file name part of a path: what follows the last "/" (the whole text without one).
std::string fileNameOf(const std::string& path);

class FilePicker {
  public:
    virtual ~FilePicker() = default;

    // The process's picker; null when none is set.
    static FilePicker* current();
    static void setCurrent(FilePicker* picker);

    void setSettings(PickerSettings settings) { settings_ = std::move(settings); }
    const PickerSettings& settings() const { return settings_; }

    // Opens the load dialog; false (and nothing shown) while a dialog is already shown.
    virtual bool ShowLoadDialog(const LoadDialogOptions& options) = 0;
    virtual bool IsShown() const = 0;
    // The last closed dialog: confirmed or not, and the confirmed paths.
    bool Success() const { return success_; }
    const std::vector<std::string>& Result() const { return result_; }

    // The whole text of a file the dialog gave, refused past kReadLimit bytes (a picked record
    // is a few megabytes).
    static constexpr std::size_t kReadLimit = std::size_t{32} << 20;
    virtual kzc::Result<std::string> ReadAllText(const std::string& path) const;

    // Raised each time an entry is selected: its full path and its name.
    engine::Event<std::string, std::string> onItemSelected;
    // Raised when the submit button is pressed, before the dialog checks the choice or closes.
    engine::Event<> onSubmitButtonClicked;

  protected:
    void setOutcome(bool success, std::vector<std::string> paths) {
        success_ = success;
        result_ = std::move(paths);
    }

  private:
    PickerSettings settings_;
    bool success_ = false;
    std::vector<std::string> result_;
};

}  // namespace kzc::picker
