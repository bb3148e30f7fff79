// Opening a stored record through the Qt file dialog the way people do: Enter on the selected
// file, or a double-click on it. Keys and clicks go to the dialog's window at the entry's place.
#include <QAbstractItemView>
#include <QFileDialog>

#include "../records/app/records_app_fixture.h"
#include "desktop/qt_file_picker.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/engine/ui.h"
#include "support/app_statics.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

// The file dialog that 打开记录 opened, once it shows `fileName` in its list.
struct ShownDialog {
    QFileDialog* dialog = nullptr;
    QAbstractItemView* list = nullptr;  // the list or the detail view, whichever shows
    QModelIndex entry;
};

ShownDialog waitForDialog(AppInWindow& app, QtFilePicker& picker, const QString& fileName) {
    ShownDialog shown;
    for (int i = 0; i < 600 && !shown.entry.isValid(); ++i) {
        app.step();
        shown.dialog = picker.dialog();
        if (!shown.dialog || !shown.dialog->isVisible()) continue;
        shown.list = nullptr;
        for (const char* view : {"listView", "treeView"}) {
            auto* v = shown.dialog->findChild<QAbstractItemView*>(QString::fromLatin1(view));
            if (v && v->isVisible()) shown.list = v;
        }
        if (!shown.list || !shown.list->model()) continue;
        QAbstractItemModel* model = shown.list->model();
        const QModelIndex root = shown.list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            QModelIndex index = model->index(row, 0, root);
            if (index.data().toString() == fileName) shown.entry = index;
        }
    }
    return shown;
}

TEST(WindowFileDialog, EnterOrADoubleClickOnAFileOpensTheRecord) {
    // An app closed earlier in this process left its static state behind (the player's
    // singleton shut down).
    kzc::testing::resetAppStatics();
    AppInWindow app("window-file-dialog");
    QtFilePicker picker(app.engine(), app.window.get());
    picker::FilePicker::setCurrent(&picker);
    const std::string folder = app.engine().application().persistentDataPath;
    const std::string name = "S_3_2_N_202501010905.kzi";
    records_test::writeFile(folder + "/" + name,
                            crypto::AESCrypto::AESEncrypt128(records_test::recordText("S|3|2|7|N")));
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);

    enum class Confirm { EnterOnTheSelection, DoubleClick };
    for (Confirm confirm : {Confirm::EnterOnTheSelection, Confirm::DoubleClick}) {
        SCOPED_TRACE(confirm == Confirm::EnterOnTheSelection ? "Enter" : "double-click");
        app.click("FileOpenButton");
        ShownDialog shown = waitForDialog(app, picker, QString::fromStdString(name));
        ASSERT_TRUE(shown.entry.isValid()) << "the record is not listed";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.dialog));
        shown.list->scrollTo(shown.entry);
        QWindow* dialogWindow = RealUser::windowOf(*shown.dialog);
        const QPoint at =
            shown.list->viewport()->mapTo(shown.dialog, shown.list->visualRect(shown.entry).center());
        if (confirm == Confirm::EnterOnTheSelection) {
            app.user.clickAt(dialogWindow, at);
            ASSERT_TRUE(shown.list->hasFocus());
            app.user.key(dialogWindow, Qt::Key_Return);
        } else {
            QTest::mouseMove(dialogWindow, at);
            QTest::mouseDClick(dialogWindow, Qt::LeftButton, {}, at);
        }
        ASSERT_TRUE(app.stepUntil([&] { return !picker.IsShown(); }, 200)) << "the dialog stays open";
        ASSERT_TRUE(
            app.stepUntil([&] { return app.engine().find("FileOpenPopUp")->activeInHierarchy(); }, 200))
            << "no record opened";
        EXPECT_EQ(
            app.engine().find("FileOpenPopUp")->findDeep("FileName")->getComponent<engine::Text>()->text,
            name);
        // 否 closes the question; the next round opens the record again.
        app.click("NoButton");
        ASSERT_TRUE(
            app.stepUntil([&] { return !app.engine().find("FileOpenPopUp")->activeInHierarchy(); }, 50));
    }
    picker::FilePicker::setCurrent(nullptr);
}

}  // namespace
}  // namespace kzc::desktop::test
