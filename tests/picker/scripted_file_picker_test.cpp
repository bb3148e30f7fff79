// The scripted file picker: selection, the order of the submit notification and closing, the
// dialog's result, the script run from the frame loop, and reading a picked file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../engine/engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/picker/scripted_file_picker.h"

namespace kzc::picker {
namespace {

// Exercises the picker through a fixture that makes a fresh folder with two small files and a
// subfolder, and records selections and submits in `events` as they arrive. The submit listener
// asks `IsShown()` while it is being called, so the text it stores tells whether the dialog was
// still open at that moment. The tests drive the dialog directly, or through a script that
// advances with an engine's frames.
class ScriptedPickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kzc::Debug::setStderr(false);
        folder = testing::freshFolder("picker");
        // Each file's text carries its own name, so reading the wrong file would show.
        for (const char* name : {"a.kzi", "b.kzi"}) std::ofstream(folder + "/" + name) << "text of " << name;
        std::filesystem::create_directories(folder + "/sub");
        p.onItemSelected.addListener(
            [this](std::string path, std::string name) { events.push_back("select " + path + " " + name); });
        p.onSubmitButtonClicked.addListener(
            [this] { events.push_back(p.IsShown() ? "submit shown" : "submit closed"); });
    }
    std::string folder;
    ScriptedFilePicker p;
    std::vector<std::string> events;
};

TEST_F(ScriptedPickerTest, SelectionFollowsTheMultipleSelectionOption) {
    // Both rounds use the same picker: a b.kzi left over from the first round would spoil the
    // second round's list.
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        LoadDialogOptions o;
        o.allowMultiSelection = multiple;
        ASSERT_TRUE(p.ShowLoadDialog(o));
        EXPECT_FALSE(p.ShowLoadDialog(o));  // one dialog at a time
        p.selectEntry(folder + "/a.kzi");
        p.selectEntry(folder + "/b.kzi");
        p.pressSubmit();
        EXPECT_TRUE(p.Success());
        // With single selection the later pick replaces the earlier one; with multiple selection
        // the picks keep their order.
        const std::vector<std::string> expected =
            multiple ? std::vector<std::string>{folder + "/a.kzi", folder + "/b.kzi"}
                     : std::vector<std::string>{folder + "/b.kzi"};
        EXPECT_EQ(p.Result(), expected);
    }
    EXPECT_EQ(events.front(), "select " + folder + "/a.kzi a.kzi");
    EXPECT_FALSE(p.selectEntry(folder + "/a.kzi"));  // nothing shown
}

TEST_F(ScriptedPickerTest, SubmitIsAnnouncedBeforeTheChoiceIsCheckedOrTheDialogCloses) {
    struct Case {
        const char* what;
        PickMode mode;
        std::vector<std::string> picks;
        bool closes;
    } cases[] = {
        {"a file", PickMode::Files, {"/a.kzi"}, true},
        {"nothing selected", PickMode::Files, {}, false},
        {"a missing file", PickMode::Files, {"/gone.kzi"}, false},
        {"a folder in file mode", PickMode::Files, {"/sub"}, false},
        {"a folder in folder mode", PickMode::Folders, {"/sub"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        LoadDialogOptions o;
        o.pickMode = c.mode;
        p.ShowLoadDialog(o);
        for (const auto& pick : c.picks) p.selectEntry(folder + pick);
        p.pressSubmit();
        // Submitting with nothing selected still adds this event, so `back()` has an element in
        // every case.
        EXPECT_EQ(events.back(), "submit shown");
        EXPECT_EQ(p.IsShown(), !c.closes);
        // A refused submit leaves the dialog open, and an open dialog makes the next
        // `ShowLoadDialog` return false, so it is cancelled before the next case.
        if (p.IsShown()) p.pressCancel();  // a cancelled dialog has no result
        EXPECT_EQ(p.Success(), c.closes);
        EXPECT_EQ(p.Result().size(), c.closes ? 1u : 0u);
    }
}

TEST_F(ScriptedPickerTest, TheScriptRunsOneStepPerFrameWhileADialogIsShown) {
    auto e = testing::makeEngine(testing::freshFolder("picker-engine"));
    p.attach(*e);
    p.script({ScriptedFilePicker::select(folder + "/a.kzi"), ScriptedFilePicker::submit(),
              ScriptedFilePicker::cancel()});
    e->runFrames(3);
    EXPECT_EQ(p.pendingSteps(), 3u);  // waits for a dialog
    p.ShowLoadDialog({});
    // The first frame with a dialog runs only the select, which gives one event; the submit waits
    // for the second frame.
    e->frame();
    EXPECT_EQ(events.size(), 1u);
    e->frame();
    EXPECT_FALSE(p.IsShown());
    EXPECT_TRUE(p.Success());
    EXPECT_EQ(p.pendingSteps(), 1u);  // the cancel is kept for the next dialog
    p.ShowLoadDialog({});
    e->frame();
    EXPECT_FALSE(p.Success());
    // The engine is local to this test while the picker belongs to the fixture and outlives it, so
    // they are parted while both exist.
    p.detach();
}

TEST_F(ScriptedPickerTest, ReadsWholeFilesAndNamesThem) {
    auto text = p.ReadAllText(folder + "/a.kzi");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "text of a.kzi");
    EXPECT_FALSE(p.ReadAllText(folder + "/gone.kzi").ok());
    EXPECT_FALSE(p.ReadAllText(folder + "/sub").ok());

    // The name is what follows the last slash: the whole path when there is none, and nothing when
    // the path ends in one.
    const std::pair<std::string, std::string> names[] = {
        {"/data/records/a_1_2_N_202501010905.kzi", "a_1_2_N_202501010905.kzi"},
        {"plain.kzi", "plain.kzi"},
        {"/data/", ""},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(fileNameOf(path), name) << path;
}

}  // namespace
}  // namespace kzc::picker
