/*
 * Runs the app's file picker on a Qt dialog and reports back what happens in it. Dialog signals do
 * not invoke the item and submit events directly: later() queues them in pending_, and the pump
 * registered in the constructor runs the queue. The result goes to setOutcome() when the dialog
 * finishes. settings() supplies the filters and side links each time a dialog is built.
 */
#include "desktop/qt_file_picker.h"

namespace kzc::desktop {

namespace {

// A file dialog that says when it is confirmed, however that happened.
class SubmittingFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    std::function<void()> onAccept;

  protected:
    // The base accept() may keep the dialog open, for a file that does not exist for example, so
    // onAccept can run several times before finished fires.
    void accept() override {
        if (onAccept) onAccept();
        QFileDialog::accept();
    }
};

// Extensions bring their own dot: ".png" and ".jpg" under "Images" give "Images (*.png *.jpg)".
QStringList nameFilters(const picker::PickerSettings& s) {
    QStringList out;
    for (const auto& f : s.filters) {
        QStringList patterns;
        for (const auto& e : f.extensions) patterns << QStringLiteral("*") + QString::fromStdString(e);
        out << QString::fromStdString(f.name) + QStringLiteral(" (") + patterns.join(' ') +
                   QStringLiteral(")");
    }
    if (s.showAllFilesFilter) out << QStringLiteral("所有文件 (*)");
    return out;
}

}  // namespace

QtFilePicker::QtFilePicker(engine::Engine& engine, QWidget* parentWindow)
    : engine_(engine), parent_(parentWindow) {
    pump_ = engine_.addPump([this](double) {
        // Taken out before running, so a call that queues another one does not change the list
        // being walked; the new one waits for the next pump.
        auto calls = std::move(pending_);
        pending_.clear();
        for (auto& c : calls) c();
    });
}

QtFilePicker::~QtFilePicker() {
    // The pump captures this and must not outlive it. engine_ is touched only while it is still
    // the current engine.
    if (engine::Engine::exists() && &engine::Engine::current() == &engine_) engine_.removePump(pump_);
    if (FilePicker::current() == this) FilePicker::setCurrent(nullptr);
    delete dialog_.data();
}

bool QtFilePicker::ShowLoadDialog(const picker::LoadDialogOptions& options) {
    if (IsShown()) return false;
    // A closed dialog stays in dialog_ until the next one replaces it.
    delete dialog_.data();
    auto* d = new SubmittingFileDialog(parent_.data(), QString::fromStdString(options.title));
    dialog_ = d;
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    switch (options.pickMode) {
        case picker::PickMode::Files:
            d->setFileMode(options.allowMultiSelection ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
            break;
        case picker::PickMode::Folders:
            d->setFileMode(QFileDialog::Directory);
            break;
        case picker::PickMode::FilesAndFolders:
            d->setFileMode(QFileDialog::AnyFile);
            break;
    }
    d->setNameFilters(nameFilters(settings()));
    for (const auto& f : settings().filters) {
        for (const auto& e : f.extensions) {
            // Each filter yields one entry in the same order, so its index fits the name list. If
            // several contain the default extension, the last wins.
            if (e == settings().defaultFilter)
                d->selectNameFilter(nameFilters(settings()).at(&f - settings().filters.data()));
        }
    }
    QList<QUrl> links;
    for (const auto& q : settings().quickLinks) links << QUrl::fromLocalFile(QString::fromStdString(q.path));
    if (!links.isEmpty()) d->setSidebarUrls(links);
    // Without a folder of its own the dialog opens where the records are.
    const std::string folder =
        options.initialPath.empty() ? engine_.application().persistentDataPath : options.initialPath;
    if (!folder.empty()) d->setDirectory(QString::fromStdString(folder));
    if (!options.initialFilename.empty()) d->selectFile(QString::fromStdString(options.initialFilename));
    d->setLabelText(QFileDialog::Accept, QString::fromStdString(options.loadButtonText));

    lastSelected_.clear();
    QObject::connect(d, &QFileDialog::currentChanged, d, [this](const QString& path) {
        std::string p = path.toStdString();
        lastSelected_ = p;
        later([this, p] { onItemSelected.invoke(p, picker::fileNameOf(p)); });
    });
    // Every way of confirming (the load button, Enter, a double-click on a file) ends in
    // accept(), which raises the submit notification before the dialog checks the choice.
    d->onAccept = [this, d] {
        // A path typed into the name field selects no entry of the list: it is the chosen item
        // all the same.
        QStringList chosen = d->selectedFiles();
        std::string typed = chosen.size() == 1 ? chosen.front().toStdString() : "";
        // A path already raised by currentChanged is not raised twice. A new one is queued ahead
        // of the submit event.
        if (!typed.empty() && typed != lastSelected_) {
            lastSelected_ = typed;
            later([this, typed] { onItemSelected.invoke(typed, picker::fileNameOf(typed)); });
        }
        later([this] { onSubmitButtonClicked.invoke(); });
    };
    QObject::connect(d, &QDialog::finished, d, [this, d](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted) {
            for (const QString& f : d->selectedFiles()) paths.push_back(f.toStdString());
        }
        bool ok = result == QDialog::Accepted && !paths.empty();
        setOutcome(ok, paths);
    });
    // open() returns at once, so true means shown, not chosen.
    d->open();
    return true;
}

}  // namespace kzc::desktop
