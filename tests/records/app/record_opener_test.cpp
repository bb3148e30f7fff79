// The record opener in the main scene, driven through the scripted file picker: the dialog, the
// selection, the popup, Yes with the record's own lines, No, and files that are not records.
#include "records_app_fixture.h"
#include "service/analysis_request.h"

namespace kzc::records_test {
namespace {

// Drives the record opener as an operator would: `pick` scripts a selection and a submit, opens
// the dialog and lets frames run, after which the popup or the error message is checked. The
// popup's buttons are then clicked, and the results are read from the player's info, the active
// windows and the captured log. Records are written beforehand with `storeRecord`, and broken
// files with `writeFile`.
class RecordOpenerTest : public RecordsAppTest {
  protected:
    void SetUp() override {
        RecordsAppTest::SetUp();
        // The upload stops before sending anything; its log shows which file it would send.
        engine->application().internetReachability = engine::NetworkReachability::NotReachable;
    }
    // The operator opens the dialog, selects `path` and presses Load.
    void pick(const std::string& path) {
        // The script is queued before the dialog opens; its steps wait until one is shown.
        picker->script({picker::ScriptedFilePicker::select(path), picker::ScriptedFilePicker::submit()});
        browser->ShowLoadDialog();
        // The select and the submit take one frame each, so four frames leave some to spare.
        engine->runFrames(4);
    }
    engine::Object* popup() const { return object("FileOpenPopUp"); }
    // The indices follow the popup's object tree, so rearranging its children breaks this lookup.
    // Button 0 is Yes and button 1 is No.
    engine::Button* button(std::size_t index) const {
        return popup()->child(1)->child(2)->child(index)->getComponent<engine::Button>();
    }
    std::string shownName() const {
        return popup()->child(1)->child(1)->child(0)->getComponent<engine::Text>()->text;
    }
};

TEST_F(RecordOpenerTest, PickingARecordShowsItsNameInThePopup) {
    const std::string path =
        storeRecord(dataFolder + "/records/a_1_2_N_202501010905.kzi", recordText("S|3|2|7|N"));
    // Capturing starts before the pick, because the dialog's result is logged while the frames
    // run.
    kzc::CaptureLog log;
    pick(path);

    EXPECT_EQ(picker->lastOptions().title, "Select Files");
    EXPECT_EQ(picker->lastOptions().loadButtonText, "Load");
    EXPECT_TRUE(picker->lastOptions().allowMultiSelection);
    EXPECT_EQ(picker->lastOptions().pickMode, picker::PickMode::Files);
    const auto& settings = picker->settings();
    EXPECT_TRUE(settings.showAllFilesFilter);
    // Asserted rather than expected, since the next lines index the first filter.
    ASSERT_EQ(settings.filters.size(), 1u);
    EXPECT_EQ(settings.filters[0].name, "Data");
    EXPECT_EQ(settings.filters[0].extensions, std::vector<std::string>{".kzi"});
    EXPECT_EQ(settings.defaultFilter, ".kzi");
    ASSERT_EQ(settings.quickLinks.size(), 1u);
    EXPECT_EQ(settings.quickLinks[0].name, "Moravent");
    EXPECT_EQ(settings.quickLinks[0].path, dataFolder);

    EXPECT_FALSE(picker->IsShown());
    EXPECT_EQ(log.count("True"), 1);
    EXPECT_EQ(player().CurrentSelectFilePath, path);
    EXPECT_EQ(player().CurrentSelectFileName, "a_1_2_N_202501010905.kzi");
    EXPECT_TRUE(popup()->activeSelf());
    EXPECT_EQ(shownName(), "a_1_2_N_202501010905.kzi");
    EXPECT_FALSE(errorShown());
}

TEST_F(RecordOpenerTest, CancellingTheDialogLogsFalseAndOpensNothing) {
    kzc::CaptureLog log;
    picker->script({picker::ScriptedFilePicker::cancel()});
    browser->ShowLoadDialog();
    engine->runFrames(3);
    EXPECT_EQ(log.count("False"), 1);
    EXPECT_FALSE(popup()->activeSelf());
}

TEST_F(RecordOpenerTest, YesSendsTheRecordWithItsOwnLines) {
    struct Case {
        std::string examinee;
        // The name is the part after the last bar: N in the first case, empty when the line ends
        // in a bar, and the whole line when it has no bar. The file's name contains N in all three
        // cases, so a name taken from there would fail the other two.
        std::string name;
    } cases[] = {{"S|3|2|7|N", "N"}, {"李明", "李明"}, {"S|3|2|7|", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.examinee);
        const std::string path =
            storeRecord(dataFolder + "/S_3_2_N_202501010905.kzi", recordText(c.examinee));
        pick(path);
        // Started after the pick, so the counts below cover only what the click logs.
        kzc::CaptureLog log;
        ASSERT_TRUE(button(0)->click());

        EXPECT_TRUE(object("MeasureWindow")->activeSelf());
        EXPECT_FALSE(object("MeasureWindow")->child(4)->activeSelf());
        EXPECT_TRUE(object("AnalysisRequestDialog")->activeSelf());
        EXPECT_FALSE(popup()->activeSelf());
        EXPECT_EQ(player().RecentFile_Name, c.name);
        EXPECT_EQ(player().RecentFile_Date, "202501010905");
        EXPECT_TRUE(log.contains("RequestAnalysis start" + c.examinee + " + 20120304+3,1,4"));
        EXPECT_EQ(log.count("savePath" + path), 1);
        EXPECT_FALSE(log.contains("testKZi not Exists"));
        // Hidden again so that the next round's check proves that Yes opened it.
        object("MeasureWindow")->setActive(false);
    }
}

TEST_F(RecordOpenerTest, TheFileSentIsTheOneOfThatNameInTheDataFolder) {
    // Selected elsewhere: only a file of the same name in the data folder can be sent.
    const std::string elsewhere = storeRecord(dataFolder + "/usb/b_1_2_M_202501010905.kzi", recordText());
    pick(elsewhere);
    kzc::CaptureLog log;
    button(0)->click();
    // The path is put together from the data folder and the bare file name, so "/usb" drops out.
    // No file of that name lies there, which gives the second message.
    EXPECT_TRUE(log.contains("savePath" + dataFolder + "/b_1_2_M_202501010905.kzi"));
    EXPECT_TRUE(log.contains("testKZi not Exists"));
}

TEST_F(RecordOpenerTest, YesActsOnTheLastRecordSubmittedAndNoOnlyHides) {
    pick(storeRecord(dataFolder + "/first.kzi", recordText("S|1|1|1|First")));
    EXPECT_TRUE(button(1)->click());
    EXPECT_FALSE(popup()->activeSelf());
    EXPECT_FALSE(object("AnalysisRequestDialog")->activeSelf());
    // The name is handed on by Yes, not by opening the popup, so it has no value yet.
    EXPECT_FALSE(player().RecentFile_Name.has_value());

    pick(storeRecord(dataFolder + "/second.kzi", recordText("S|2|2|2|Second")));
    // Two submits must not leave two listeners: one click would then act more than once.
    EXPECT_EQ(button(0)->onClick.listenerCount(), 1u);
    button(0)->click();
    EXPECT_EQ(player().RecentFile_Name, "Second");
}

TEST_F(RecordOpenerTest, AFileThatIsNotARecordShowsTheProblem) {
    std::string shortRecord = recordText();
    // Keeps everything before that heading, so the text deciphers well and only its line count is
    // wrong.
    shortRecord.resize(shortRecord.find("Symptoms:"));  // ends at line 29
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"plain text", "KZ2 Version 1.0.3\nDate:\n"},
        {"valid Base64, not a cipher of the key", "QUJDREVGR0hJSktMTU5PUA=="},
        {"too few lines", crypto::AESCrypto::AESEncrypt128(shortRecord)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dataFolder + "/bad.kzi";
        writeFile(path, c.bytes);
        // Hidden before each pick; otherwise the message of the previous case would satisfy the
        // check.
        engine->find("ErrorMsgDialog")->setActive(false);
        pick(path);
        EXPECT_TRUE(errorShown());
        EXPECT_EQ(errorText(), "文件有问题");
        EXPECT_FALSE(popup()->activeSelf());
    }
    // A file that vanished after it was selected.
    engine->find("ErrorMsgDialog")->setActive(false);
    // Pressed directly, without script or frames. The picker announces the submit before it checks
    // the choice, so the opener tries the missing file and reports it although the picker then
    // refuses to close.
    picker->ShowLoadDialog({});
    picker->selectEntry(dataFolder + "/gone.kzi");
    picker->pressSubmit();
    EXPECT_EQ(errorText(), "文件有问题");
    EXPECT_TRUE(picker->IsShown());  // nothing suitable was chosen: the dialog stays open
    picker->pressCancel();
}

TEST_F(RecordOpenerTest, ADisabledOpenerHearsNoPickerNotifications) {
    object("FileBrowser")->setActive(false);
    picker->ShowLoadDialog({});
    // Selecting is announced without the file having to exist: neither x.kzi nor y.kzi is created
    // here.
    picker->selectEntry(dataFolder + "/x.kzi");
    EXPECT_EQ(player().CurrentSelectFilePath, "");

    // Enabling the object must make it listen again; the dialog stayed open meanwhile, so the next
    // selection is the first it hears.
    object("FileBrowser")->setActive(true);
    picker->selectEntry(dataFolder + "/y.kzi");
    EXPECT_EQ(player().CurrentSelectFilePath, dataFolder + "/y.kzi");
    EXPECT_EQ(player().CurrentSelectFileName, "y.kzi");
    picker->pressCancel();
}

}  // namespace
}  // namespace kzc::records_test
