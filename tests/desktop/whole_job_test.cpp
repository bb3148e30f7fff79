// The whole job by pointer and keyboard alone, against the stand-in service: log in, scan,
// connect, fill the subject form, measure, upload, the end view, 下一位, back home, open the
// stored record through the file dialog, 查看波形, and send it again. Every action is an event
// delivered to a window at the place the control is drawn; the engine runs on the virtual clock.
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "desktop/app_window.h"
#include "desktop/first_start_dialog.h"
#include "desktop/platform_hooks.h"
#include "desktop/qt_file_picker.h"
#include "desktop/qt_translations.h"
#include "desktop/scene_presenter.h"
#include "desktop/surface_view.h"
#include "headless/operator.h"
#include "platform/engine/ui.h"
#include "service_child.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

class JobInWindow {
  public:
    // `firstStart` is given the running service's address and returns the one the app is to use
    // (as a first start saved it); `headset` is the --headset value.
    explicit JobInWindow(const std::function<std::string(const std::string&)>& firstStart = {},
                         const std::string& headset = "sim")
        : data_(kzc::testing::freshFolder("window-job")), service_(KZC_SERVICE_BIN, data_ + "/service") {
        qtApp();
        installQtTranslations();
        const std::string address = firstStart ? firstStart(service_.url()) : service_.url();
        host = makeHost(address, data_ + "/app", 5, {"--headset", headset});
        window = std::make_unique<AppWindow>(host->engine());
        window->setRunning(false);
        window->resize(1600, 900);
        picker = std::make_unique<QtFilePicker>(host->engine(), window.get());
        picker::FilePicker::setCurrent(picker.get());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(host->start());
        op = std::make_unique<headless::Operator>(host->engine());
        // The operator waits in engine frames; the window follows every few, as its timer would.
        op->setFrameWatcher([this] {
            if (++frames_ % 8 != 0) return;
            window->presenter().sync();
            QApplication::processEvents();
        });
    }
    ~JobInWindow() {
        picker::FilePicker::setCurrent(nullptr);
        picker.reset();
        window.reset();
        host.reset();
    }
    bool serviceUp() const { return !service_.url().empty(); }
    const ServiceChild& service() const { return service_; }
    const std::string& dataFolder() const { return data_; }

    void step() {
        window->step();
        QApplication::processEvents();
    }
    // The widget of a control as the window shows it now.
    ObjectWidget* widget(const std::string& name) const {
        window->presenter().sync();
        QApplication::processEvents();
        engine::Object* o = op->control(name);
        return o ? window->presenter().widgetFor(o) : nullptr;
    }
    // Clicks the control where it is drawn; false when it is not on screen.
    bool click(const std::string& name) {
        ObjectWidget* w = widget(name);
        if (!w || !w->isVisible() || !w->visibleRegion().contains(w->rect().center())) return false;
        user.clickOn(*w);
        return true;
    }
    // Drags the subject form's scroll bar until the control is in sight.
    bool bringIntoView(const std::string& name) {
        ObjectWidget* w = widget(name);
        auto inSight = [&] { return w->visibleRegion().contains(w->rect().center()); };
        if (!w || inSight()) return w != nullptr;
        ObjectWidget* bar = widget("InformationScrollbar");
        if (!bar) return false;
        QWindow* win = window->windowHandle();
        QPoint top = bar->mapTo(window.get(), QPoint(bar->width() / 2, 0));
        bool below = RealUser::centreOf(*w).y() > RealUser::centreOf(*bar).y();
        auto* value = &op->control("InformationScrollbar")->getComponent<engine::Scrollbar>()->value;
        int y = static_cast<int>((1 - *value) * bar->height());
        QTest::mousePress(win, Qt::LeftButton, {}, top + QPoint(0, y));
        step();
        for (; !inSight() && y >= 0 && y <= bar->height(); y += below ? 4 : -4) {
            QTest::mouseMove(win, top + QPoint(0, y));
            step();
        }
        QTest::mouseRelease(win, Qt::LeftButton, {}, top + QPoint(0, y));
        step();
        return inSight();
    }
    bool typeInto(const std::string& name, const QString& text) {
        if (!bringIntoView(name)) return false;
        if (!click(name)) return false;
        QWidget* editor = widget(name)->editor();
        if (!editor || !editor->hasFocus()) return false;
        user.type(text);
        return true;
    }
    // The Qt file dialog: the path typed into its name field, then its load button.
    bool pickInFileDialog(const std::string& path) {
        QFileDialog* dialog = nullptr;
        for (int i = 0; i < 200 && !(dialog && dialog->isVisible()); ++i) {
            step();
            dialog = picker->dialog();
        }
        if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return false;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = dialog->findChild<QDialogButtonBox*>();
        if (!name || !box) return false;
        // It opens where the records are, in Qt's Chinese texts.
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(),
                  std::filesystem::path(path).parent_path().string());
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
            EXPECT_EQ(cancel->text().toStdString(), "取消");
        }
        user.clickOn(*name);
        user.type(RealUser::windowOf(*dialog), QString::fromStdString(path));
        QPushButton* load = box->button(QDialogButtonBox::Open);
        if (!load) return false;
        // The name field's completion list is up now; a click anywhere first just closes it.
        user.key(RealUser::windowOf(*dialog), Qt::Key_Escape);
        user.clickOn(*load);
        return true;
    }

    std::unique_ptr<app::AppHost> host;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<QtFilePicker> picker;
    std::unique_ptr<headless::Operator> op;
    RealUser user{[this] { return static_cast<QWidget*>(window.get()); }, [this] { step(); }};

  private:
    std::string data_;
    ServiceChild service_;
    int frames_ = 0;
};

std::string shownText(headless::Operator& op, const std::string& name) {
    engine::Object* o = op.control(name);
    return o ? headless::Operator::textOf(*o) : "";
}

TEST(WindowJob, TheWholeJobByPointerAndKeyboard) {
    JobInWindow job;
    ASSERT_TRUE(job.serviceUp());
    auto& op = *job.op;

    ASSERT_TRUE(op.waitActive("LoginButton", 10));
    ASSERT_TRUE(job.typeInto("EmailInputField", QString::fromUtf8(kServiceEmail)));
    ASSERT_TRUE(job.typeInto("PasswordInputField", QString::fromUtf8(kServicePassword)));
    ASSERT_TRUE(job.click("LoginButton"));
    ASSERT_TRUE(
        op.waitFor([&] { return job.host->engine().activeScene()->name() == "Bluetooth"; }, 90, "login"));
    ASSERT_TRUE(op.wait(0.5));

    ASSERT_TRUE(job.click("ScanButton"));
    ASSERT_TRUE(op.waitActive("ScanedLayout", 10));
    engine::Object* list = op.control("PanelContents");
    ASSERT_TRUE(list && list->childCount() > 0);
    job.window->presenter().sync();
    job.user.clickOn(*job.window->presenter().widgetFor(list->child(0)));
    ASSERT_TRUE(job.click("ConnectDeviceButton"));
    ASSERT_TRUE(op.waitText("ConnectText", "已连接", false, 30));
    ASSERT_TRUE(op.wait(5.5));  // the stream is subscribed a few seconds after the connection
    ASSERT_TRUE(job.click("ConnectButton"));
    ASSERT_TRUE(
        op.waitFor([&] { return job.host->engine().activeScene()->name() == "KZC"; }, 10, "main scene"));
    ASSERT_TRUE(op.wait(0.5));

    ASSERT_TRUE(job.click("MeasureStartButton"));
    ASSERT_TRUE(op.waitActive("InformationInputDialog2", 5));
    ASSERT_TRUE(op.wait(0.5));
    json::Json subject = demoSubject();
    for (auto& [control, value] : subject["fields"].items())
        ASSERT_TRUE(job.typeInto(control, QString::fromStdString(value.get<std::string>()))) << control;
    for (auto& control : subject["on"]) {
        std::string name = control.get<std::string>();
        auto* toggle = op.control(name)->getComponent<engine::Toggle>();
        ASSERT_TRUE(job.bringIntoView(name)) << name;
        if (!toggle->isOn()) {
            ASSERT_TRUE(job.click(name)) << name;
        }
        EXPECT_TRUE(toggle->isOn()) << name;
    }
    for (auto& [control, value] : subject["fields"].items())
        EXPECT_EQ(op.control(control)->getComponent<engine::InputField>()->text, value.get<std::string>())
            << control;
    ASSERT_TRUE(job.click("CompleteButton"));
    ASSERT_TRUE(op.waitActive("EndView", 900));
    ASSERT_TRUE(op.wait(0.5));
    std::string record = shell::KZCManager::savePath;
    if (!record.empty() && record.back() == 'f') record.back() = 'i';
    ASSERT_TRUE(std::filesystem::exists(record)) << record;

    // The result address stands as selectable text; its button copies it; with no browser to
    // start, 查看结果 says so and names the address.
    auto* info = shell::Singletion<shell::PlayerInfo>::Instance();
    ASSERT_TRUE(info && info->ResultURL);
    auto* address = qobject_cast<QLineEdit*>(job.widget("EndViewURLField")->editor());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text().toStdString(), *info->ResultURL);
    EXPECT_TRUE(address->isReadOnly());
    address->selectAll();
    EXPECT_EQ(address->selectedText(), address->text());
    installPlatformHooks(job.host->engine());
    job.host->engine().application().openUrlHook = [](const std::string&) { return false; };
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(job.click("EndViewCopyURLButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *info->ResultURL);
    ASSERT_TRUE(job.click("EndViewShowURLButton"));
    ASSERT_TRUE(op.waitActive("ErrorMsgDialog", 2));
    EXPECT_EQ(shownText(op, "Message"),
              "无法打开浏览器。请复制结果地址，在浏览器中打开：" + *info->ResultURL);
    ObjectWidget* dismiss = job.window->presenter().widgetFor(op.control("ErrorMsgDialog")->find("OkButton"));
    ASSERT_TRUE(dismiss);
    job.user.clickOn(*dismiss);
    ASSERT_TRUE(op.waitFor([&] { return !op.control("ErrorMsgDialog")->activeInHierarchy(); }, 2, "dialog"));

    EXPECT_EQ(shownText(op, "EndViewOkButton"), "下一位");
    ASSERT_TRUE(job.click("EndViewOkButton"));
    ASSERT_TRUE(op.waitActive("InformationInputDialog2", 5));
    ASSERT_TRUE(job.click("HomeButton"));
    ASSERT_TRUE(op.waitActive("MeasureStartButton", 5));

    // The stored record: its waveform, then sent again.
    ASSERT_TRUE(job.click("FileOpenButton"));
    ASSERT_TRUE(job.pickInFileDialog(record));
    ASSERT_TRUE(op.waitActive("FileOpenPopUp", 5));
    ASSERT_TRUE(op.wait(0.3));
    EXPECT_EQ(shownText(op, "ViewButton"), "查看波形");
    ASSERT_TRUE(job.click("ViewButton"));
    ASSERT_TRUE(op.waitActive("RecordViewPanel", 5));
    ASSERT_TRUE(op.wait(0.5));
    {
        // Both of the record's surfaces are drawn where the window shows them, on top.
        job.window->presenter().sync();
        QApplication::processEvents();
        int drawn = 0;
        for (SpectrumView* view : job.window->presenter().spectrumViews()) {
            if (!view->isVisible()) continue;
            ++drawn;
            const QImage picture = view->grabFramebuffer();
            EXPECT_GT(view->drawnTriangles(), 1000u) << view->objectName().toStdString();
            EXPECT_GT(distinctColours(picture), 100) << view->objectName().toStdString();
            EXPECT_GT(topmostShare(*job.window, *view), 0.95) << view->objectName().toStdString();
        }
        EXPECT_EQ(drawn, 2) << "the stored record's two surfaces";
        // The home page stays shown under the measurement page; nothing of it is in sight.
        engine::Object* home = op.control("MainWindow");
        ASSERT_TRUE(home && home->activeSelf());
        EXPECT_EQ(pixelsAddedBy(*job.window, {job.window->presenter().widgetFor(home)}), 0);
        keepScreenshot(job.window->grab().toImage(), "record-view");
    }
    ASSERT_TRUE(job.click("CloseButton"));
    ASSERT_TRUE(op.waitActive("MeasureStartButton", 5));

    ASSERT_TRUE(job.click("FileOpenButton"));
    ASSERT_TRUE(job.pickInFileDialog(record));
    ASSERT_TRUE(op.waitActive("FileOpenPopUp", 5));
    ASSERT_TRUE(op.wait(0.3));
    ASSERT_TRUE(job.click("YesButton"));
    ASSERT_TRUE(op.waitActive("AnalysisRequestDialog", 30));
    ASSERT_TRUE(op.waitActive("EndView", 900));
    ASSERT_TRUE(info->ResultURL);
    EXPECT_NE(info->ResultURL->find("http"), std::string::npos);
}

// A dialog shown by the window: drawn over everything else over its whole rectangle (for one laid
// over the whole page behind a translucent shade, over its box).
void expectTopmost(JobInWindow& job, const std::string& dialogName, const std::string& part = "") {
    job.window->presenter().sync();
    QApplication::processEvents();
    engine::Object* dialog = job.op->control(dialogName);
    engine::Object* shown = dialog && !part.empty() ? dialog->find(part) : dialog;
    ObjectWidget* w = shown ? job.window->presenter().widgetFor(shown) : nullptr;
    ASSERT_TRUE(w && w->isVisible()) << dialogName;
    EXPECT_GT(topmostShare(*job.window, *w), 0.999) << dialogName << " is covered in part";
}

// The first start types the service's address without its final "/" and saves it.
std::string firstStartWith(const std::string& serviceUrl, const std::string& configFile) {
    FirstStartDialog dialog(configFile, rulesFor(configFile));
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    RealUser user([&] { return static_cast<QWidget*>(&dialog); }, [] { QApplication::processEvents(); });
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("ServiceUrlField"));
    EXPECT_NE(field, nullptr);
    if (!field) return {};
    user.clickOn(*field);
    std::string typed = serviceUrl;
    if (!typed.empty() && typed.back() == '/') typed.pop_back();
    user.type(QString::fromStdString(typed));
    user.key(Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    auto noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto config = app::loadAppConfig({"--config", configFile}, noEnv, {""});
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error());
    return config.ok() ? config->serviceUrl : std::string();
}

// An operator's day: the first start with no configuration, three subjects (the second's headband
// drops mid-measurement and is paired again; the service stops during the third's upload, which
// is given up and sent later from 打开记录), the stored record's waveform, each dialog on top.
TEST(WindowJob, AWorkingDayFromTheFirstStart) {
    const std::string configFile = kzc::testing::freshFolder("window-day-config") + "/kzc/kzc.json";
    // The headband drops 400 s after each connection: during the second subject's measurement,
    // and after the third's, which follows the pairing again.
    JobInWindow job([&](const std::string& url) { return firstStartWith(url, configFile); },
                    "sim,disconnect=400");
    ASSERT_TRUE(job.serviceUp());
    auto& op = *job.op;
    auto scene = [&] { return job.host->engine().activeScene()->name(); };

    ASSERT_TRUE(op.waitActive("LoginButton", 10));
    ASSERT_TRUE(job.typeInto("EmailInputField", QString::fromUtf8(kServiceEmail)));
    ASSERT_TRUE(job.typeInto("PasswordInputField", QString::fromUtf8(kServicePassword)));
    job.user.key(Qt::Key_Return);  // Enter in the password field logs in
    ASSERT_TRUE(op.waitFor([&] { return scene() == "Bluetooth"; }, 90, "login"));
    ASSERT_TRUE(op.wait(0.5));

    auto pair = [&] {
        ASSERT_TRUE(job.click("ScanButton"));
        ASSERT_TRUE(op.waitActive("ScanedLayout", 10));
        engine::Object* list = op.control("PanelContents");
        ASSERT_TRUE(list && list->childCount() > 0);
        job.window->presenter().sync();
        job.user.clickOn(*job.window->presenter().widgetFor(list->child(0)));
        ASSERT_TRUE(job.click("ConnectDeviceButton"));
        ASSERT_TRUE(op.waitText("ConnectText", "已连接", false, 30));
        ASSERT_TRUE(op.wait(5.5));
        ASSERT_TRUE(job.click("ConnectButton"));
        ASSERT_TRUE(op.waitFor([&] { return scene() == "KZC"; }, 10, "main scene"));
        ASSERT_TRUE(op.wait(0.5));
    };
    auto fillForm = [&] {
        ASSERT_TRUE(op.waitActive("InformationInputDialog2", 5));
        ASSERT_TRUE(op.wait(0.5));
        json::Json subject = demoSubject();
        for (auto& [control, value] : subject["fields"].items())
            ASSERT_TRUE(job.typeInto(control, QString::fromStdString(value.get<std::string>()))) << control;
        for (auto& control : subject["on"]) {
            const std::string name = control.get<std::string>();
            ASSERT_TRUE(job.bringIntoView(name)) << name;
            if (!op.control(name)->getComponent<engine::Toggle>()->isOn()) {
                ASSERT_TRUE(job.click(name)) << name;
            }
        }
        ASSERT_TRUE(job.click("CompleteButton"));
        ASSERT_TRUE(op.waitFor([&] { return !op.control("InformationInputDialog2")->activeInHierarchy(); }, 5,
                               "the measurement to start"));
    };
    auto storedRecord = [] {
        std::string record = shell::KZCManager::savePath;
        if (!record.empty() && record.back() == 'f') record.back() = 'i';
        return record;
    };
    pair();

    // The first subject, measured and analysed.
    ASSERT_TRUE(job.click("MeasureStartButton"));
    fillForm();
    ASSERT_TRUE(op.waitActive("EndView", 900));
    ASSERT_TRUE(op.wait(0.5));
    ASSERT_TRUE(job.click("EndViewOkButton"));  // 下一位

    // The second: the headband drops mid-measurement; the operator pairs it again, still logged in.
    fillForm();
    ASSERT_TRUE(op.waitActive("ErrorMsgDialog", 200));
    ASSERT_TRUE(op.wait(0.3));
    EXPECT_NE(shownText(op, "Message").find("头带已断开连接"), std::string::npos);
    expectTopmost(job, "ErrorMsgDialog");
    job.user.key(Qt::Key_Return);  // its one button, 确定
    ASSERT_TRUE(op.waitFor([&] { return !op.control("ErrorMsgDialog")->activeInHierarchy(); }, 2, "dialog"));
    ASSERT_TRUE(op.waitActive("PairAgainButton", 2));
    ASSERT_TRUE(job.click("PairAgainButton"));
    ASSERT_TRUE(op.waitFor([&] { return scene() == "Bluetooth"; }, 5, "the Bluetooth scene"));
    ASSERT_TRUE(op.wait(0.5));
    pair();

    // The third: the service stops answering during the upload; the operator leaves it.
    ASSERT_TRUE(job.click("MeasureStartButton"));
    fillForm();
    ASSERT_TRUE(op.waitActive("AnalysisRequestDialog", 900));
    job.service().pause();
    ASSERT_TRUE(op.wait(1));
    const std::string third = storedRecord();
    ASSERT_TRUE(std::filesystem::exists(third)) << third;
    ASSERT_TRUE(job.click("BackHomeButton"));
    ASSERT_TRUE(op.waitActive("MeasureStartButton", 5));
    ASSERT_TRUE(op.wait(2));
    EXPECT_FALSE(op.control("ErrorMsgDialog")->activeInHierarchy()) << "a late dialog for a given-up upload";
    job.service().resume();

    // Later, from 打开记录: its waveform by picture, then sent.
    ASSERT_TRUE(job.click("FileOpenButton"));
    ASSERT_TRUE(job.pickInFileDialog(third));
    ASSERT_TRUE(op.waitActive("FileOpenPopUp", 5));
    ASSERT_TRUE(op.wait(0.3));
    expectTopmost(job, "FileOpenPopUp", "Box");
    ASSERT_TRUE(job.click("ViewButton"));
    ASSERT_TRUE(op.waitActive("RecordViewPanel", 5));
    ASSERT_TRUE(op.wait(0.5));
    job.window->presenter().sync();
    QApplication::processEvents();
    int drawn = 0;
    for (SpectrumView* view : job.window->presenter().spectrumViews()) {
        if (!view->isVisible()) continue;
        ++drawn;
        EXPECT_GT(view->drawnTriangles(), 1000u) << view->objectName().toStdString();
        EXPECT_GT(distinctColours(view->grabFramebuffer()), 100) << view->objectName().toStdString();
        EXPECT_GT(topmostShare(*job.window, *view), 0.95) << view->objectName().toStdString();
    }
    EXPECT_EQ(drawn, 2);
    engine::Object* home = op.control("MainWindow");
    ASSERT_TRUE(home && home->activeSelf());
    EXPECT_EQ(pixelsAddedBy(*job.window, {job.window->presenter().widgetFor(home)}), 0)
        << "the first page shows";
    ASSERT_TRUE(job.click("CloseButton"));
    ASSERT_TRUE(op.waitActive("MeasureStartButton", 5));
    ASSERT_TRUE(job.click("FileOpenButton"));
    ASSERT_TRUE(job.pickInFileDialog(third));
    ASSERT_TRUE(op.waitActive("FileOpenPopUp", 5));
    ASSERT_TRUE(op.wait(0.3));
    ASSERT_TRUE(job.click("YesButton"));
    ASSERT_TRUE(op.waitActive("AnalysisRequestDialog", 30));
    ASSERT_TRUE(op.waitActive("EndView", 900));
    auto* info = shell::Singletion<shell::PlayerInfo>::Instance();
    ASSERT_TRUE(info && info->ResultURL);
    EXPECT_NE(info->ResultURL->find("http"), std::string::npos);
}

}  // namespace
}  // namespace kzc::desktop::test
