// The subject form in the real main scene: what a showing fills in, the reset, the hints and
// their timers, and what Complete hands to the record writer and the measurement flow.
#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>

#include "../engine/engine_fixture.h"
#include "../support/app_statics.h"
#include "measurement/ble_data_manager.h"
#include "measurement/register_components.h"
#include "platform/base/debug_log.h"
#include "platform/engine/settings.h"
#include "shell/basic_scene_manager.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/register_components.h"
#include "shell/train_scene_manager.h"
#include "subject/information_input_dialog.h"
#include "subject/register_components.h"

using namespace kzc;
using subject::InformationInputDialog;

namespace {

// A local date and time on the device's clock.
std::chrono::system_clock::time_point wallTimeOf(int year, int month, int day, int hour, int minute) {
    // std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A negative value lets mktime work out whether daylight saving applies on that date; a fixed
    // 0 could shift the hour by one.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// shownHints() reports in this order, so expected lists in the tests have to keep it too.
const char* const kHints[] = {
    "mustInspectorNameText", "mustNameText",   "mustBirthdayText",           "must8EnterText",
    "mustHeightText",        "mustWeightText", "mustPersonalInformationText"};

// Works on the form as the real "KZC" scene lays it out, so a renamed or moved control in the
// scene shows up here. Tests set controls by object name, press the real button and then read the
// coded fields.
class SubjectFormTest : public kzc::testing::AppStaticsTest {
  public:
    void SetUp() override {
        // The other panels' controllers that these tests do not register are reported while the
        // scene loads; keep the test output to the form's own lines.
        kzc::Debug::setStderr(false);
        AppStaticsTest::SetUp();
        // Set after the base step so that its reset cannot undo them. Complete copies them into
        // contractor and institute.
        shell::BasicSceneManager::member_name = "operator";
        shell::BasicSceneManager::center_name = "centre";
        folder = kzc::testing::freshFolder("subject-form");
        engine = kzc::testing::makeEngine(folder);
        shell::registerShellComponents(engine->registry());
        measurement::registerMeasurementComponents(engine->registry());
        subject::registerSubjectComponents(engine->registry());
        // The components have to be registered before the scene loads, because loading creates
        // them by type name.
        ASSERT_TRUE(engine->loadSceneNow("KZC"));
        engine->frame();
        panel = engine->activeScene()->find("Canvas/MeasureWindow/InformationInputDialog2");
        ASSERT_NE(panel, nullptr);
        form = panel->getComponent<InformationInputDialog>();
        ASSERT_NE(form, nullptr);
        // Reads the member at each call, so a test moves the form's time by assigning clock. The
        // form must not outlive the fixture.
        form->localClock = [this] { return clock; };
    }

    void TearDown() override {
        // The engine goes first, while the state that its components use is still there.
        engine.reset();
        AppStaticsTest::TearDown();
        kzc::Debug::setStderr(true);
    }

    // What the main screen's measure button does to the form: the measurement page appears.
    void show() {
        // The form counts as shown only when its parent is active too, so the window is switched
        // on first.
        engine->activeScene()->find("Canvas/MeasureWindow")->setActive(true);
        panel->setActive(true);
    }
    void hideForm() { panel->setActive(false); }

    engine::InputField& field(const std::string& name) {
        // The check reports the missing name just before the dereference, which would otherwise
        // fail without saying which control it was.
        auto* o = panel->findDeep(name);
        EXPECT_NE(o, nullptr) << name;
        return *o->getComponent<engine::InputField>();
    }
    engine::Toggle& toggle(const std::string& name) {
        auto* o = panel->findDeep(name);
        EXPECT_NE(o, nullptr) << name;
        return *o->getComponent<engine::Toggle>();
    }
    bool hintShown(const std::string& name) { return panel->findDeep(name)->activeSelf(); }
    std::vector<std::string> shownHints() {
        std::vector<std::string> out;
        for (const char* h : kHints) {
            if (hintShown(h)) out.push_back(h);
        }
        return out;
    }
    // A person sets a toggle, whatever its group does.
    void forceOn(const std::string& name, bool on = true) {
        // Leaving the group keeps the other members from being switched off, which allows states
        // such as a symptom beside healthy. The toggle stays out of its group for the rest of the
        // test.
        auto& t = toggle(name);
        t.group = {};
        t.setIsOn(on);
    }

    // Fills just what Complete insists on. The consent toggle is tapped, not set, so it has to be
    // off beforehand: call this on a new or reset form, since a second tap would take the consent
    // away.
    void fillRequired() {
        field("MeasurerInputField").type("M");
        field("NameInputfield").type("N");
        field("BirthdayInputField").type("20100115");
        field("HeightInputfield").type("150");
        field("WeightInputField").type("40");
        toggle("PersonalInformationToggle").tap();
    }
    // Clicks the real button, so the test also depends on the listener that the form bound when it
    // was shown.
    void complete() { panel->findDeep("CompleteButton")->getComponent<engine::Button>()->click(); }
    float informationScroll() {
        return panel->findDeep("InformationScrollbar")->getComponent<engine::Scrollbar>()->value;
    }
    measurement::BLEDataManager* bdm() {
        return engine->activeScene()
            ->find("Managers/BLEDataManager")
            ->getComponent<measurement::BLEDataManager>();
    }

    std::string folder;
    std::unique_ptr<engine::Engine> engine;
    engine::Object* panel = nullptr;
    InformationInputDialog* form = nullptr;
    subject::LocalDateTime clock{2025, 1, 1, 9, 5};
};

// The fields that each showing empties. The school fields are left out because a showing fills
// them from the settings, and the measuring date because it gets the current time.
const std::vector<std::string> kPersonalFields = {
    "MeasurerInputField", "NameInputfield",         "BirthdayInputField",      "HeightInputfield",
    "WeightInputField",   "LeftEyeSightInputField", "RightEyeSightInputField", "OtherInputField",
    "MedicineInputField", "ReferenceInputField"};

TEST_F(SubjectFormTest, ShowingFindsEveryControlAndBindsCompleteOnce) {
    kzc::CaptureLog log;
    show();
    EXPECT_FALSE(log.contains("InformationInputDialog: no"));
    for (int i = 0; i < subject::kSymptomCount; ++i) {
        // Asserted before the names are read, since an empty reference would be followed below.
        ASSERT_TRUE(form->mainSymptomToggles[i]) << i;
        ASSERT_TRUE(form->accessorySymptomToggles[i]) << i;
        // Ties each index to its name: the codes for the record depend on the position, so a
        // shifted list would record the wrong symptom. The suffix 2 marks the accessory toggles.
        EXPECT_EQ(form->mainSymptomToggles[i]->owner()->name,
                  std::string(subject::kSymptomNames[i]) + "Toggle");
        EXPECT_EQ(form->accessorySymptomToggles[i]->owner()->name,
                  std::string(subject::kSymptomNames[i]) + "Toggle2");
        // Accessory symptoms are a list: any number may be on.
        EXPECT_FALSE(form->accessorySymptomToggles[i]->group);
    }
    EXPECT_TRUE(form->otherInputField && form->referenceInputField && form->schoolInputfield);
    for (const char* h : kHints) EXPECT_FALSE(hintShown(h)) << h;

    // One choice where a person expects one; the main symptom group holds healthy, the 56, other.
    auto* mainGroup = form->HealtyToggle->group.get();
    // The comparisons below would also pass with two null groups, so the group has to exist first.
    ASSERT_NE(mainGroup, nullptr);
    EXPECT_EQ(form->OtherToggle->group.get(), mainGroup);
    // The last of the 56, so the group reaches to the end of the list.
    EXPECT_EQ(form->mainSymptomToggles[55]->group.get(), mainGroup);
    EXPECT_EQ(form->manToggle->group.get(), form->womanToggle->group.get());
    EXPECT_FALSE(form->medicineToggle->group);

    EXPECT_TRUE(form->measureDateInputField->readOnly);
    // A read-only field refuses typing, which keeps the measuring time out of the operator's
    // hands.
    EXPECT_FALSE(field("MeasureDateInputField").type("199901010000"));
    auto& button = form->CompleteButton->onClick;
    EXPECT_EQ(button.listenerCount(), 1u);
    hideForm();
    show();
    // If each showing added a listener, one click after the second showing would run Complete
    // twice.
    EXPECT_EQ(button.listenerCount(), 1u);
}

TEST_F(SubjectFormTest, SecondShowingEmptiesPersonalFieldsAndKeepsToggles) {
    show();
    for (const auto& name : kPersonalFields) field(name).type("typed");
    const std::vector<std::string> chosen = {
        "MaleToggle",     "LeftHandToggle",  "BToggle",         "SmokingToggle2",           "DrinkingToggle3",
        "HeadacheToggle", "InsomniaToggle2", "MedicineToggle4", "PersonalInformationToggle"};
    // One choice from each exclusive group besides the lists, each different from the default, so
    // a showing that put the defaults back would be seen.
    for (const auto& name : chosen) toggle(name).tap();
    hideForm();
    show();
    for (const auto& name : kPersonalFields) EXPECT_EQ(field(name).text, "") << name;
    for (const auto& name : chosen) EXPECT_TRUE(toggle(name).isOn()) << name;
    // The defaults that the taps switched off have to stay off.
    for (const char* off :
         {"FemaleToggle", "RightHandToggle", "AToggle", "nonSmokingToggle", "HealtyToggle"}) {
        EXPECT_FALSE(toggle(off).isOn()) << off;
    }
    EXPECT_TRUE(toggle("MedicineToggle").isOn());  // medicine is a list: the first stays on too
}

TEST_F(SubjectFormTest, SchoolDataComeFromTheLastCompletedForm) {
    const std::vector<std::pair<std::string, std::string>> school = {{"SchoolInputfield", "第一中学"},
                                                                     {"GradeInputField", "3"},
                                                                     {"ClassInputfield", "2"},
                                                                     {"NumberInputField", "17"}};
    show();
    // The data folder is fresh, so the settings hold nothing yet and the fields have to come up
    // empty.
    for (const auto& [name, value] : school) EXPECT_EQ(field(name).text, "") << "no stored value: " << name;

    for (const auto& [name, value] : school) field(name).type(value);
    fillRequired();
    complete();
    // A hidden form means that Complete accepted the answers; with a missing answer it stays open
    // and stores nothing to read back.
    ASSERT_FALSE(panel->activeSelf());
    // The values have to be stored before the reset empties the fields, otherwise the next showing
    // would bring back empty text.
    for (const auto& [name, value] : school) EXPECT_EQ(field(name).text, "") << "after the reset: " << name;

    show();
    for (const auto& [name, value] : school) EXPECT_EQ(field(name).text, value) << "next showing: " << name;

    // Stored at once, so a new process sees them.
    engine::Settings reread(engine->settings().path());
    // This second Settings object reads the file itself, so it sees only what has already been
    // written out.
    EXPECT_EQ(reread.getString("schoolInputfield"), "第一中学");
    EXPECT_EQ(reread.getString("gradeInputField"), "3");
    EXPECT_EQ(reread.getString("classInputfield"), "2");
    EXPECT_EQ(reread.getString("numberInputField"), "17");

    // A reset alone empties them and leaves the stored values as they are.
    form->OnInitClicked();
    for (const auto& [name, value] : school) EXPECT_EQ(field(name).text, "") << name;
    // The reset must not store the emptied fields over the last completed school data.
    EXPECT_EQ(engine->settings().getString("schoolInputfield"), "第一中学");
}

TEST_F(SubjectFormTest, DateIsTheTimeOfShowingOrReset) {
    show();
    EXPECT_EQ(field("MeasureDateInputField").text, "202501010905");
    // Moves the form's clock without telling the form, which has to keep the time it took when it
    // was shown.
    clock = {2025, 1, 1, 9, 30};
    engine->runFor(60);
    EXPECT_EQ(field("MeasureDateInputField").text, "202501010905") << "unchanged while the form stays open";
    form->OnInitClicked();
    // The reset takes the time anew, so the field now has 09:30 in place of 09:05.
    EXPECT_EQ(field("MeasureDateInputField").text, "202501010930");
}

TEST_F(SubjectFormTest, DefaultClockIsTheWallClockWhateverTheEngineClockDid) {
    // Without its own clock the form falls back to the application's wall clock, which the test
    // replaces below.
    form->localClock = nullptr;
    // The wall clock stands still while two virtual hours pass, then jumps three minutes on
    // while no frame runs (a stopped process).
    auto wall = wallTimeOf(2025, 3, 4, 10, 20);
    // Captured by reference, so each change to wall is seen at the form's next reading.
    engine->application().wallClock = [&] { return wall; };
    show();
    EXPECT_EQ(field("MeasureDateInputField").text, "202503041020");
    // Two hours of engine time with the wall clock standing still: a date built from engine time
    // would read 12:20 here.
    engine->runFor(2 * 3600);
    form->ChangeDate();
    EXPECT_EQ(field("MeasureDateInputField").text, "202503041020");
    // The reverse: 10:20 becomes 10:23 without a single frame, as after a suspended process.
    wall += std::chrono::minutes(3);
    form->ChangeDate();
    EXPECT_EQ(field("MeasureDateInputField").text, "202503041023");
}

TEST_F(SubjectFormTest, ResetRestoresDefaultsAndHidesThreeHints) {
    show();
    for (const auto& name : kPersonalFields) field(name).type("typed");
    // All seven hints are switched on, so it can be seen which ones the reset hides.
    for (const char* h : kHints) panel->findDeep(h)->setActive(true);
    for (const char* t :
         {"MaleToggle", "LeftHandToggle", "ABToggle", "SmokingToggle4", "DrinkingToggle", "OtherToggle",
          "MedicineToggle6", "PersonalInformationToggle", "HeadacheToggle2", "DiffuseAxonalInjuryToggle2"}) {
        toggle(t).tap();
    }
    forceOn("HeadacheToggle");  // main symptoms on beside healthy: the reset clears them all
    // Both scrollbars are moved away from 1, so the checks below prove that the reset sets them.
    panel->findDeep("InformationScrollbar")->getComponent<engine::Scrollbar>()->setValue(0.3f);
    panel->findDeep("PersonalInformationScrollbar")->getComponent<engine::Scrollbar>()->setValue(0);

    form->OnInitClicked();

    // Only the hints for measurer, name and birthday are hidden, which leaves four of the seven.
    // The others go out through their own timers, so a caller must not expect a reset to clear
    // them.
    EXPECT_EQ(shownHints(), (std::vector<std::string>{"must8EnterText", "mustHeightText", "mustWeightText",
                                                      "mustPersonalInformationText"}));
    EXPECT_FLOAT_EQ(informationScroll(), 1);
    EXPECT_FLOAT_EQ(panel->findDeep("PersonalInformationScrollbar")->getComponent<engine::Scrollbar>()->value,
                    1);
    for (const auto& name : kPersonalFields) EXPECT_EQ(field(name).text, "") << name;
    const std::vector<std::string> on = {"FemaleToggle",     "RightHandToggle",  "AToggle",
                                         "nonSmokingToggle", "nonDinkingToggle", "MedicineToggle",
                                         "HealtyToggle"};
    for (const auto& name : on) EXPECT_TRUE(toggle(name).isOn()) << name;
    // Counts every toggle that should be off but is lit. The alternatives tapped above and both
    // symptom lists go into one sum, so the expected value is 0.
    int lit = 0;
    for (auto* o : {&form->manToggle, &form->LeftHandToggle, &form->ABToggle, &form->smokingToggle4,
                    &form->drinkingToggle, &form->OtherToggle, &form->medicineToggle6,
                    &form->personalInformationToggle}) {
        lit += (*o)->isOn();
    }
    for (int i = 0; i < subject::kSymptomCount; ++i) {
        lit += form->mainSymptomToggles[i]->isOn() + form->accessorySymptomToggles[i]->isOn();
    }
    EXPECT_EQ(lit, 0);
}

TEST_F(SubjectFormTest, FirstMissingAnswerShowsItsHintForThreeSeconds) {
    struct Case {
        const char* what;
        std::function<void(SubjectFormTest&)> change;
        std::string hint;
        float scroll;
    };
    // The rows follow the form from top to bottom. The first row leaves two answers out and
    // expects only the measurer's hint, because the checks stop at the first gap. The scroll value
    // brings that hint into view: 1 is the top and 0 the bottom, where the consent is.
    const std::vector<Case> cases = {
        {"measurer and name empty",
         [](SubjectFormTest& t) { t.field("MeasurerInputField").text = t.field("NameInputfield").text = ""; },
         "mustInspectorNameText", 1.0f},
        {"name empty", [](SubjectFormTest& t) { t.field("NameInputfield").text = ""; }, "mustNameText",
         0.94f},
        {"birthday empty", [](SubjectFormTest& t) { t.field("BirthdayInputField").text = ""; },
         "mustBirthdayText", 0.94f},
        {"birthday of 7", [](SubjectFormTest& t) { t.field("BirthdayInputField").text = "2010011"; },
         "must8EnterText", 0.94f},
        {"height empty", [](SubjectFormTest& t) { t.field("HeightInputfield").text = ""; }, "mustHeightText",
         0.881f},
        {"weight empty", [](SubjectFormTest& t) { t.field("WeightInputField").text = ""; }, "mustWeightText",
         0.881f},
        {"consent off", [](SubjectFormTest& t) { t.toggle("PersonalInformationToggle").setIsOn(false); },
         "mustPersonalInformationText", 0.0f},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a complete form, so the change below leaves the only gap. It also
        // takes back the consent, which fillRequired() then taps on again.
        form->OnInitClicked();
        fillRequired();
        c.change(*this);
        // 0.5 is none of the expected positions, so a form that did not scroll is noticed.
        panel->findDeep("InformationScrollbar")->getComponent<engine::Scrollbar>()->setValue(0.5f);
        // A value left from an earlier attempt must not survive a refused one, or it could be
        // taken for this subject's symptom.
        form->Symptom = "stale";
        complete();
        // Exactly one hint. This also relies on the hint of the case before having run out.
        EXPECT_EQ(shownHints(), std::vector<std::string>{c.hint});
        EXPECT_FLOAT_EQ(informationScroll(), c.scroll);
        EXPECT_EQ(form->Symptom, "") << "cleared before the checks";
        EXPECT_TRUE(panel->activeSelf());
        // A refused form must not name a record yet; a path set here would point to a subject with
        // gaps.
        EXPECT_EQ(shell::KZCManager::savePath, "");
        EXPECT_EQ(field("HeightInputfield").text.empty(), c.hint == "mustHeightText") << "entries untouched";
        // Looks on both sides of the three seconds: after 2.9 s the hint is still there, after 3.1
        // s it is gone.
        engine->runFor(2.9);
        EXPECT_TRUE(hintShown(c.hint));
        engine->runFor(0.2);
        EXPECT_FALSE(hintShown(c.hint));
    }
    // None of the refused attempts may have started the measurement.
    EXPECT_FALSE(bdm()->flowRunning());
}

TEST_F(SubjectFormTest, HintKeepsItsStateWhenTheFormIsHiddenEarly) {
    show();
    // Nothing is filled in, so the first check fails and the measurer's hint comes up with its
    // timer.
    complete();
    ASSERT_TRUE(hintShown("mustInspectorNameText"));
    hideForm();
    // Longer than the three seconds, but the form is hidden, so the timer does not get to switch
    // the hint off.
    engine->runFor(5);
    show();
    // A showing does not clear hints, so the state from the moment of hiding is still there.
    EXPECT_TRUE(hintShown("mustInspectorNameText"));
}

TEST_F(SubjectFormTest, CompleteCodesNamesTheRecordAndStartsTheFlow) {
    show();
    fillRequired();
    forceOn("HeadacheToggle");  // beside healthy
    // Two accessory symptoms are chosen to check that several codes go into one list, divided by a
    // comma.
    toggle("DiffuseAxonalInjuryToggle2").tap();
    toggle("ChronicFatigueToggle2").tap();
    toggle("MedicineToggle6").tap();
    field("LeftEyeSightInputField").type("1.0");
    field("RightEyeSightInputField").type("0.8");
    field("ReferenceInputField").type("note");
    complete();

    // Empty school fields keep their separators: three underscores stand before the name in the
    // file name and four bars in the coded examinee. The positions therefore mean the same whether
    // or not the fields are filled.
    EXPECT_EQ(shell::KZCManager::saveFileName, "___N_202501010905.kzi");
    EXPECT_EQ(shell::KZCManager::savePath, folder + "/___N_202501010905.kzi");
    EXPECT_EQ(form->date, "202501010905");
    EXPECT_EQ(form->inspector, "M");
    EXPECT_EQ(form->contractor, "operator");
    EXPECT_EQ(form->institute, "centre");
    EXPECT_EQ(form->examinee, "||||N");
    EXPECT_EQ(form->birthday, "20100115");
    // Nobody touched this choice, so the code is that of the default, FemaleToggle. Hand, blood
    // type, smoking and drinking below are defaults in the same way.
    EXPECT_EQ(form->gender, "1");
    EXPECT_EQ(form->height, "150");
    EXPECT_EQ(form->weight, "40");
    EXPECT_EQ(form->bloodytype, "A");
    EXPECT_EQ(form->handtype, "0");
    EXPECT_EQ(form->eyesight, "1.0, 0.8");
    EXPECT_EQ(form->smoking, "0");
    EXPECT_EQ(form->drinking, "0");
    // Healthy wins over the headache toggle that was forced on beside it, so the main symptom is
    // coded 0.
    EXPECT_EQ(form->Symptom, "0");
    // A text that was left empty is recorded as "N/A", not as an empty field; medicine2 follows
    // the same rule.
    EXPECT_EQ(form->Symptom2, "N/A");
    EXPECT_EQ(form->accesorySymptoms, "2,56");
    // The main code and the accessory list in one line: "0" and "2,56" give "0,2,56".
    EXPECT_EQ(form->symptomsLine(), "0,2,56");
    // Medicine is a list, so the default 0 stays beside the 99 of the sixth toggle.
    EXPECT_EQ(form->medicine, "0,99");
    EXPECT_EQ(form->medicine2, "N/A");
    EXPECT_EQ(form->note, "note");
    auto* tsm =
        engine->activeScene()->find("Managers/TrainSceneManager")->getComponent<shell::TrainSceneManager>();
    // Complete also hands the birthday to TrainSceneManager, from where the analysis upload later
    // sends it.
    EXPECT_EQ(tsm->info_birth, "20100115");

    // Reset and hidden; the coded fields stay for the record writer.
    EXPECT_FALSE(panel->activeSelf());
    // The controls are emptied for the next subject, but the coded strings are copies and must
    // survive the reset, because the record is written later.
    EXPECT_EQ(field("MeasurerInputField").text, "");
    EXPECT_FALSE(toggle("MedicineToggle6").isOn());
    EXPECT_EQ(form->examinee, "||||N");
    // Only an accepted form starts the measurement flow.
    EXPECT_TRUE(bdm()->flowRunning());
}

TEST_F(SubjectFormTest, TypedPathCharactersStayOutOfTheFolderPath) {
    // Names that would climb to the parent folder, open a subfolder, be a bare parent step or
    // start at the root if they went into the path unchanged.
    for (const std::string school : {"../x", "a/b", "..", "/etc"}) {
        SCOPED_TRACE(school);
        show();
        fillRequired();
        field("SchoolInputfield").type(school);
        complete();
        ASSERT_FALSE(panel->activeSelf());
        namespace fs = std::filesystem;
        fs::path saved(shell::KZCManager::savePath);
        EXPECT_EQ(saved.parent_path(), fs::path(folder));
        // filename() gives only what follows the last slash, so a slash left in the name makes the
        // two differ.
        EXPECT_EQ(saved.filename().string(), shell::KZCManager::saveFileName);
        // Resolves dot steps in the text alone, without touching the disk, so a ".." left in the
        // path would lead to a different folder and be noticed.
        EXPECT_EQ(saved.lexically_normal().parent_path(), fs::path(folder).lexically_normal());
        EXPECT_EQ(form->examinee, school + "||||N") << "the coded name keeps the typed text";
        // The flow is not what this test is about: stop it before the next subject.
        bdm()->stopAllCoroutines();
    }
}

}  // namespace
