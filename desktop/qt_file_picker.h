// The file picker as a Qt file dialog. It is Qt's own (not the desktop's native) dialog, so that
// selecting an entry raises the item-selected notification and confirming the dialog (its load
// button, Enter, or a double-click on a file) the submit notification. Both, and the outcome,
// reach the app inside an engine frame.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <functional>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/picker/file_picker.h"

namespace kzc::desktop {

class QtFilePicker : public picker::FilePicker {
  public:
    QtFilePicker(engine::Engine& engine, QWidget* parentWindow);
    ~QtFilePicker() override;

    bool ShowLoadDialog(const picker::LoadDialogOptions& options) override;
    bool IsShown() const override { return dialog_ && dialog_->isVisible(); }
    QFileDialog* dialog() const { return dialog_.data(); }

  private:
    void later(std::function<void()> call) { pending_.push_back(std::move(call)); }

    engine::Engine& engine_;
    QPointer<QWidget> parent_;
    QPointer<QFileDialog> dialog_;
    std::vector<std::function<void()>> pending_;
    std::string lastSelected_;  // the path last raised as the selected item
    int pump_ = 0;
};

}  // namespace kzc::desktop
