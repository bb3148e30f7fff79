// The main screen with the real "KZC" scene: panel flow, the error dialog, the view settings,
// the process-wide number format, and the recent-record rows.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>

#include "../support/call_recording.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"
#include "shell/define.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/recent_files.h"
#include "shell_fixture.h"

using namespace kzc;
using shell::KZCManager;
using shell::RecentFiles;

namespace {

// Helpers for reading the loaded scene and for preparing the stored recent list. The rows are
// filled while the main scene loads and again in BackFirstPage, so a list stored at any other
// moment shows up only after the next of these two.
class KZCManagerTest : public kzc::testing::ShellTest {
  protected:
    // A path that finds nothing is recorded as a failure as well as returning false; otherwise a
    // misspelled path would satisfy EXPECT_FALSE(shown(...)). The answer is the object's own flag:
    // a panel can be active here while the window that holds it is hidden.
    bool shown(const std::string& path) const {
        engine::Object* o = object(path);
        EXPECT_NE(o, nullptr) << path;
        return o && o->activeSelf();
    }
    // Null means either that no object has this name or that the object carries no Button, so a
    // test has to check the pointer once before it starts clicking.
    engine::Button* button(const std::string& name) const {
        engine::Object* o = engine->find(name);
        return o ? o->getComponent<engine::Button>() : nullptr;
    }
    // Writes the list through RecentFileList's own JSON form, under the key that the main screen
    // reads.
    void storeList(const std::vector<RecentFiles>& list) {
        engine->settings().setString("recentFileList", json::toCompact(shell::RecentFileList{list}.toJson()));
    }
    engine::Object* row(int i) const {
        return object("Canvas/MainWindow/RecentPanel/RecentFileList")->child(i);
    }
    // Columns run from 0: row number, name, date, state. Nothing is checked for null on the way,
    // so the row and column must exist in the scene; the list has rows 0 to 49.
    std::string cell(int i, int column) const {
        return row(i)->child(column)->getComponent<engine::Text>()->text;
    }
};

TEST_F(KZCManagerTest, FirstRunSetsUpTheScreenAndBindsTheThreeButtons) {
    // Has to be set before the load, because the permission is requested while the scene starts.
    // With the request left ungranted, the rest of the test also shows that the screen is set up
    // without it.
    engine->application().grantOnRequest = false;
    KZCManager& m = loadMainScene();
    EXPECT_TRUE(engine->application().neverSleep);
    EXPECT_EQ(engine->application().requestedPermissions,
              std::vector<std::string>{"android.permission.READ_EXTERNAL_STORAGE"});
    EXPECT_TRUE(shown("Canvas/MainWindow"));
    EXPECT_FALSE(shown("Canvas/MeasureWindow"));
    EXPECT_FALSE(shown("Canvas/ErrorMsgDialog"));

    // Each button holds exactly the one handler the controller bound.
    for (const char* name : {"MeasureStartButton", "FileOpenButton", "RecordInquireButton"}) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_EQ(button(name)->onClick.listenerCount(), 1u) << name;
    }
    // Binding a second time must leave one handler. If SetMainUi added to the old one, the count
    // would be 2 and a single click would run the action twice.
    m.SetMainUi();
    EXPECT_EQ(button("MeasureStartButton")->onClick.listenerCount(), 1u);

    // Set after the scene has loaded, and the click still opens a page under this base: the
    // handler builds the address when clicked, not when bound.
    shell::Define::setBaseAddress("http://127.0.0.1:8080/");
    kzc::CaptureLog log;
    ASSERT_TRUE(button("RecordInquireButton")->click());
    EXPECT_EQ(engine->application().openedUrls, std::vector<std::string>{"http://127.0.0.1:8080/list"});
    ASSERT_TRUE(button("FileOpenButton")->click());
    EXPECT_EQ(log.count("RecordInquireOnClick"), 1);
    EXPECT_EQ(log.count("FileOpenButtonOnClick"), 1);

    // Comes last because it leaves the main page: MainWindow gives way to MeasureWindow, and
    // ExitButton goes with it.
    ASSERT_TRUE(button("MeasureStartButton")->click());
    EXPECT_EQ(log.count("MeasureStartButtonOnClick"), 1);
    EXPECT_FALSE(shown("Canvas/MainWindow"));
    EXPECT_TRUE(shown("Canvas/MeasureWindow"));
    EXPECT_FALSE(shown("Canvas/ExitButton"));
}

TEST_F(KZCManagerTest, GrantedStoragePermissionIsNotAskedAgain) {
    // Granted before the load, since the check takes place during it. Inserting it later would
    // find the request already made.
    engine->application().grantedPermissions.insert("android.permission.READ_EXTERNAL_STORAGE");
    loadMainScene();
    EXPECT_TRUE(engine->application().requestedPermissions.empty());
}

TEST_F(KZCManagerTest, ResultNextGoesStraightToTheMeasurementPage) {
    KZCManager& m = loadMainScene();
    m.MeasureStartButtonOnClick();
    m.ShowBoxPainting();
    // The dialogs are put in the opposite of their reset state, so the expectations at the end can
    // hold only if the reset really moves them.
    object("Canvas/MeasureWindow/AnalysisRequestDialog")->setActive(true);
    object("Canvas/MeasureWindow/InformationInputDialog2")->setActive(false);
    // Switched on to tell the two resets apart: BackFirstPage hides this child, while
    // Result_Next_Btn must not touch it.
    object("Canvas/MeasureWindow")->child(6)->setActive(true);
    int raised = 0;
    KZCManager::BackFirstPage_evt.addListener([&] { ++raised; });
    // Stored after the load, so row 0 could show this entry only if the list were read again. The
    // row staying hidden proves that it was not.
    storeList({{"A", "2024-05-01", "[complete]"}});

    // Recording starts after the preparation, which itself shows and hides panels. The trace is
    // compared as a whole, so an added, missing or swapped step fails the test. Some panels appear
    // twice: ExitButton is shown by the reset and then hidden by MeasureStartButtonOnClick, and
    // this order decides that it ends up hidden.
    kzc::testing::CallRecording trace(*engine, false);
    m.Result_Next_Btn();
    // The reset in its own order, then the measurement page; the rows are not rebuilt.
    EXPECT_EQ(trace.whats(),
              (std::vector<std::string>{
                  "OnInitClicked", "hide AnalysisRequestDialog", "show InformationInputDialog2",
                  "show MainWindow", "hide MeasureWindow", "_InitIndicatorImage", "onClickDataPause",
                  "DataCut=true BTOn=false", "hide BoxPainting", "show ExitButton", "StopAllSE",
                  // AllInit: the display torn down, the buffers cleared
                  "AllInit", "DestroyImages", "hide BoxPainting", "hide LabelManager",
                  "hide TimeLabelManager", "hide FFT3dBox", "BDMInitialization",
                  // MeasureStartButtonOnClick
                  "hide ExitButton", "log MeasureStartButtonOnClick", "_ChangeIndicatorImage 0",
                  "hide MainWindow", "show MeasureWindow"}));
    EXPECT_FALSE(row(0)->activeSelf());
    EXPECT_FALSE(shown("Canvas/MainWindow"));
    EXPECT_TRUE(shown("Canvas/MeasureWindow"));
    EXPECT_FALSE(shown("Canvas/ExitButton"));
    EXPECT_FALSE(shown("Canvas/MeasureWindow/AnalysisRequestDialog"));
    EXPECT_TRUE(shown("Canvas/MeasureWindow/InformationInputDialog2"));
    EXPECT_FALSE(shown("Canvas/MeasureWindow/BoxPainting"));
    EXPECT_TRUE(object("Canvas/MeasureWindow")->child(6)->activeSelf());  // left as it was
    // This path goes on to a new measurement without raising the event, so whatever listens for a
    // return to the first page is not run.
    EXPECT_EQ(raised, 0);
}

TEST_F(KZCManagerTest, BackFirstPageRestoresTheFirstPageAndRaisesItsEventOnce) {
    KZCManager& m = loadMainScene();
    m.BackFirstPage();  // nobody listens yet: nothing to raise, nothing fails

    m.MeasureStartButtonOnClick();
    object("Canvas/MeasureWindow")->child(6)->setActive(true);
    m.ShowBoxPainting();
    int raised = 0;
    // Added after the first BackFirstPage call, so the count of 1 below belongs to the second call
    // alone.
    KZCManager::BackFirstPage_evt.addListener([&] { ++raised; });
    storeList({{"A", "2024-05-01", "[complete]"}});

    kzc::testing::CallRecording trace(*engine, false);
    // The event comes after the rows are rebuilt and ExitButton is shown, so listeners run against
    // a finished first page. Moving it earlier would let them see a half-reset screen.
    m.BackFirstPage();
    EXPECT_EQ(trace.whats(),
              (std::vector<std::string>{
                  "OnInitClicked", "hide AnalysisRequestDialog", "show InformationInputDialog2",
                  "show MainWindow", "hide MeasureWindow", "hide RecordViewPanel", "_InitIndicatorImage",
                  "onClickDataPause", "DataCut=true BTOn=false",
                  // AllInit: the display torn down, the buffers cleared
                  "AllInit", "DestroyImages", "hide BoxPainting", "hide LabelManager",
                  "hide TimeLabelManager", "hide FFT3dBox", "BDMInitialization", "hide BoxPainting",
                  "_Init_RecentFileList", "StopAllSE", "show ExitButton",
                  // the event, whose measurement handler stops its tasks and hides the guide
                  "BackFirstPage_evt", "KZCManager_BackFirstPage_evt", "hide GuideDialog"}));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(shown("Canvas/MainWindow"));
    EXPECT_FALSE(shown("Canvas/MeasureWindow"));
    EXPECT_FALSE(object("Canvas/MeasureWindow")->child(6)->activeSelf());
    EXPECT_FALSE(shown("Canvas/MeasureWindow/BoxPainting"));
    EXPECT_TRUE(shown("Canvas/ExitButton"));
    EXPECT_TRUE(row(0)->activeSelf());  // the rows were rebuilt from the stored list
    EXPECT_EQ(cell(0, 1), "A");
}

TEST_F(KZCManagerTest, ErrorDialogShowsTheMessageAndItsButtonHidesIt) {
    KZCManager& m = loadMainScene();
    m.ShowErrorMsg("KZ2_UploadFailError");
    ASSERT_TRUE(shown("Canvas/ErrorMsgDialog"));
    // The dialog's parts are reached by position: child 1 holds the message text and child 2 the
    // button. Reordering them in the scene breaks this test even if their names stay the same.
    engine::Object* box = object("Canvas/ErrorMsgDialog")->child(1);
    EXPECT_EQ(box->getComponentInChildren<engine::Text>()->text, "KZ2_UploadFailError");
    ASSERT_TRUE(object("Canvas/ErrorMsgDialog")->child(2)->getComponent<engine::Button>()->click());
    EXPECT_FALSE(shown("Canvas/ErrorMsgDialog"));
}

TEST_F(KZCManagerTest, ViewSettingsGiveExactlyTheirRowInEitherOrder) {
    KZCManager& m = loadMainScene();
    // The scene's own cameras and spectrum frames: a missing reference fails here.
    ASSERT_EQ(m.LeftCamera.get(), object("World/LeftCameraRig/LeftCamera"));
    ASSERT_EQ(m.RightCamera.get(), object("World/RightCameraRig/RightCamera"));
    ASSERT_EQ(m.FFT3dBox.get(), object("Canvas/MeasureWindow/FFT3dBox"));
    for (auto* camera : {&m.LeftCamera, &m.RightCamera})
        ASSERT_NE((*camera)->getComponent<engine::Camera>(), nullptr) << (*camera)->name;
    // The view settings address the frames by index, so these two checks tie child 1 to the upper
    // frame and child 2 to the lower one before any numbers are compared.
    ASSERT_EQ(m.FFT3dBox->child(1), object("Canvas/MeasureWindow/FFT3dBox/UpperFrame"));
    ASSERT_EQ(m.FFT3dBox->child(2), object("Canvas/MeasureWindow/FFT3dBox/LowerFrame"));
    // All values that one view setting must write. Position and size are shared by both cameras;
    // the rects differ, placing the left camera's picture above the right one's. In both rows the
    // upper frame starts at 0.5, where the lower frame ends, so the two meet without a gap.
    struct Row {
        engine::Vec3 position;
        float size;
        engine::Rect left, right;
        engine::Vec2 upperMin, upperMax, lowerMin, lowerMax;
    };
    const Row row50{{-30, 16, -56.69f},
                    12,
                    {0.31f, 0.45f, 0.4f, 0.25f},
                    {0.31f, 0.165f, 0.4f, 0.25f},
                    {0.225f, 0.5f},
                    {0.775f, 0.88f},
                    {0.225f, 0.1f},
                    {0.775f, 0.5f}};
    const Row row140{{14, 16, -56.69f},
                     18,
                     {0.1f, 0.45f, 0.8f, 0.3f},
                     {0.1f, 0.15f, 0.8f, 0.3f},
                     {0.1f, 0.5f},
                     {0.9f, 0.88f},
                     {0.1f, 0.1f},
                     {0.9f, 0.5f}};
    // Compares every field of the row after each switch. A setting that left one value alone would
    // pass when run first but fail after the other view, because the old number would still be
    // there.
    auto expectRow = [&](const Row& r, const char* label) {
        for (auto* camera : {&m.LeftCamera, &m.RightCamera}) {
            EXPECT_EQ((*camera)->transform.localPosition, r.position) << label;
            EXPECT_EQ((*camera)->getComponent<engine::Camera>()->orthographicSize, r.size) << label;
        }
        EXPECT_EQ(m.LeftCamera->getComponent<engine::Camera>()->rect, r.left) << label;
        EXPECT_EQ(m.RightCamera->getComponent<engine::Camera>()->rect, r.right) << label;
        EXPECT_TRUE(m.FFT3dBox->activeSelf()) << label;
        EXPECT_EQ(m.FFT3dBox->child(1)->rect.anchorMin, r.upperMin) << label;
        EXPECT_EQ(m.FFT3dBox->child(1)->rect.anchorMax, r.upperMax) << label;
        EXPECT_EQ(m.FFT3dBox->child(2)->rect.anchorMin, r.lowerMin) << label;
        EXPECT_EQ(m.FFT3dBox->child(2)->rect.anchorMax, r.lowerMax) << label;
    };
    // Hidden first, so that the active box expected by expectRow must be the work of the view
    // setting itself.
    m.HideFFT3DBox();
    m.View50SecondSetting();
    expectRow(row50, "50 first");
    m.View140SecondSetting();
    expectRow(row140, "140 after 50");
    m.HideFFT3DBox();
    m.View50SecondSetting();
    expectRow(row50, "50 after 140");
}

TEST_F(KZCManagerTest, ShowAndHideOperationsEachChangeOnePanel) {
    KZCManager& m = loadMainScene();
    // Pointers to members let one loop drive all the panels. A row pairs the two operations with
    // the reference they act on; show is null where the panel has only a hide operation, so it
    // must be tested before the call.
    struct Op {
        void (KZCManager::*show)();
        void (KZCManager::*hide)();
        engine::ObjectRef KZCManager::*panel;
    };
    const Op ops[] = {
        {&KZCManager::ShowBoxPainting, &KZCManager::HideBoxPainting, &KZCManager::BoxPainting},
        {&KZCManager::ShowLabelManager, &KZCManager::HideLabelManager, &KZCManager::LabelManager},
        {&KZCManager::ShowTimeLabelManager, &KZCManager::HideTimeLabelManager, &KZCManager::TimeLabelManager},
        {&KZCManager::ShowFFT3DBox, &KZCManager::HideFFT3DBox, &KZCManager::FFT3dBox},
        {&KZCManager::ShowLeftCamera, &KZCManager::HideLeftCamera, &KZCManager::LeftCamera},
        {&KZCManager::ShowRightCamera, &KZCManager::HideRightCamera, &KZCManager::RightCamera},
        {nullptr, &KZCManager::HideFFTBlankTitlebar, &KZCManager::FFTBlankTitlebar},
    };
    for (const auto& op : ops) {
        engine::Object* panel = (m.*op.panel).get();
        // A missing reference is recorded and skipped rather than ending the test, so one run
        // reports every panel that is not connected.
        EXPECT_NE(panel, nullptr) << "a scene reference is missing";
        if (!panel) continue;
        // Showing first makes sure that the hide below has something to change, whatever state the
        // scene gave the panel.
        if (op.show) {
            (m.*op.show)();
            EXPECT_TRUE(panel->activeSelf()) << panel->name;
        }
        (m.*op.hide)();
        EXPECT_FALSE(panel->activeSelf()) << panel->name;
    }
}

TEST_F(KZCManagerTest, NumbersFormatInvariantlyUnderADecimalCommaLocale) {
    // setlocale returns null when the system lacks the locale. The test is then skipped, as there
    // would be no decimal comma to override.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    char before[16];
    std::snprintf(before, sizeof before, "%g", 2.5);
    // Confirms that the comma is really in force. Without this the checks after the load could
    // pass even if loading the scene changed nothing.
    ASSERT_STREQ(before, "2,5");

    loadMainScene();
    char after[16];
    std::snprintf(after, sizeof after, "%g", 2.5);
    // A stream takes the global C++ locale when it is constructed, so it has to be created after
    // the load. snprintf follows the C locale instead, which is why both are checked.
    std::ostringstream stream;
    stream << 2.5;
    EXPECT_STREQ(after, "2.5");
    EXPECT_EQ(stream.str(), "2.5");
    // Both locales are process-wide, so they are put back for the tests that follow.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(KZCManagerTest, ThreeStoredEntriesFillTheFirstThreeRows) {
    storeList({{"Kim", "2024-05-01", "[complete]"},
               {"Lee", "2024-05-02", "[complete]"},
               {"Park", "2024-05-03", "[complete]"}});
    loadMainScene();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(row(i)->activeSelf()) << i;
        EXPECT_EQ(cell(i, 0), std::to_string(i));
    }
    EXPECT_EQ(cell(0, 1), "Kim");
    EXPECT_EQ(cell(2, 2), "2024-05-03");
    EXPECT_EQ(cell(1, 3), "[complete]");
    int hidden = 0;
    // Rows 3 to 49 have no entry: 50 rows less 3 filled ones leaves 47 that must stay hidden.
    for (int i = 3; i < 50; ++i) hidden += row(i)->activeSelf() ? 0 : 1;
    EXPECT_EQ(hidden, 47);
    EXPECT_EQ(shell::Singletion<shell::PlayerInfo>::Instance()->recentFileList.size(), 3u);
}

TEST_F(KZCManagerTest, CodedNamesShowAndStoreTheirLastPart) {
    storeList(
        {{"School|3|2|17|Kim Minji", "2024-05-01", "[complete]"}, {"Plain", "2024-05-02", "[complete]"}});
    loadMainScene();
    EXPECT_EQ(cell(0, 1), "Kim Minji");
    EXPECT_EQ(cell(1, 1), "Plain");
    // A reference to the list that the load filled, not a copy. The names in it are already
    // shortened to the part after the last "|", and a name without that sign stays whole, so
    // saving the list writes the short forms back.
    auto& list = shell::Singletion<shell::PlayerInfo>::Instance()->recentFileList;
    shell::SaveRecentFiles(list);
    // The whole text is compared, which fixes the member names, their order and the absence of
    // spaces in what is stored.
    EXPECT_EQ(engine->settings().getString("recentFileList"),
              R"({"files":[{"Name":"Kim Minji","Date":"2024-05-01","State":"[complete]"},)"
              R"({"Name":"Plain","Date":"2024-05-02","State":"[complete]"}]})");
}

TEST_F(KZCManagerTest, AStoredListLongerThanTheRowsShowsItsNewestFifty) {
    std::vector<RecentFiles> list;
    // Entries are stored oldest first. With 53 of them and 50 rows, N0 to N2 drop out, so row i
    // shows N(i + 3): N3 in row 0 and N52 in row 49. The number column still counts rows, and the
    // list in memory is cut to the same 50.
    for (int i = 0; i < 53; ++i) list.emplace_back("N" + std::to_string(i), "D", "[complete]");
    storeList(list);
    loadMainScene();
    EXPECT_EQ(cell(0, 1), "N3");
    EXPECT_EQ(cell(49, 1), "N52");
    EXPECT_EQ(cell(49, 0), "49");
    EXPECT_EQ(shell::Singletion<shell::PlayerInfo>::Instance()->recentFileList.size(), 50u);
}

TEST_F(KZCManagerTest, AStoredValueThatIsNoListIsKeptAsideAndReportedOnce) {
    // Three ways of not being a list: text that breaks off, valid JSON that is an array instead of
    // an object, and an object whose "files" is a string.
    for (const char* bad : {"{\"files\": [tru", "[1, 2]", R"({"files": "x"})"}) {
        // Clears what the previous round set aside; otherwise an old "recentFileList.bad" would
        // still be in the settings when this round begins.
        engine->settings().deleteAll();
        engine->settings().setString("recentFileList", bad);
        // Must exist before the load, because the first reading, and with it the report, happens
        // there.
        kzc::CaptureLog log;
        KZCManager& m = loadMainScene();
        EXPECT_FALSE(row(0)->activeSelf()) << bad;
        // The unreadable text is moved unchanged to a second key and the first key is removed.
        // That keeps the user's data and also explains the single report: the next reading finds
        // no value at all.
        EXPECT_EQ(engine->settings().getString("recentFileList.bad"), bad);
        EXPECT_FALSE(engine->settings().hasKey("recentFileList")) << bad;
        m.BackFirstPage();  // reading again finds nothing left to report
        EXPECT_EQ(log.countContaining("recentFileList is not"), 1) << bad;
    }
    // An object without the list is simply empty.
    engine->settings().setString("recentFileList", "{}");
    // The key surviving the load is the sign that "{}" was accepted, since a refused value would
    // have been moved away.
    loadMainScene();
    EXPECT_TRUE(engine->settings().hasKey("recentFileList"));
}

}  // namespace
