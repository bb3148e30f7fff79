// The form's set-up on every showing, its reset and its hint timers.
#include "subject/information_input_dialog.h"

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "shell/kzc_manager.h"
#include "shell/train_scene_manager.h"
#include "subject/stored_school.h"

namespace kzc::subject {

namespace {

// Like the other helpers here, does nothing for a control that was not found, so callers can pass
// the result of a failed lookup.
void setText(const engine::Ref<engine::InputField>& field, const std::string& text) {
    if (field) field->text = text;
}

void setOn(const engine::Ref<engine::Toggle>& toggle, bool on) {
    if (toggle) toggle->setIsOn(on);
}

void hide(const engine::ObjectRef& hint) {
    if (hint) hint->setActive(false);
}

void scrollTo(const engine::Ref<engine::Scrollbar>& bar, float value) {
    if (bar) bar->setValue(value);
}

}  // namespace

// The qualified name is needed: inside the class, plain symptomsLine means this member, which
// takes no arguments. With Symptom "3" and no accessory symptoms the joined text "3," becomes "3";
// with no main symptom and accessory "5" it stays ",5".
std::string InformationInputDialog::symptomsLine() const {
    return subject::symptomsLine(Symptom, accesorySymptoms);
}

// Binds just the references that the scene data name. The input fields and toggles are still unset
// after this; OnEnable looks them up.
void InformationInputDialog::configure(const engine::SceneData& d) {
    BM = d.component<shell::KZCManager>("BM");
    BDM = d.component<shell::MeasurementControls>("BDM");
    tsm = d.component<shell::TrainSceneManager>("tsm");
    informationScrollbar = d.component<engine::Scrollbar>("informationScrollbar");
    PersonalInformationScrollbar = d.component<engine::Scrollbar>("PersonalInformationScrollbar");
    mustInspectorNameText = d.object("mustInspectorNameText");
    mustNameText = d.object("mustNameText");
    mustBirthdayText = d.object("mustBirthdayText");
    must8EnterText = d.object("must8EnterText");
    mustHeightText = d.object("mustHeightText");
    mustWeightText = d.object("mustWeightText");
    mustPersonalInformationText = d.object("mustPersonalInformationText");
    CompleteButton = d.component<engine::Button>("CompleteButton");
}

// The two lookups must come first, because SetupUI and FillInputField write through the references
// they set. Toggle states are not changed here; their defaults come from OnInitClicked, which
// Complete runs before it hides the panel.
void InformationInputDialog::OnEnable() {
    ToggleSetting();
    InputFieldSetting();
    SetupUI();
    FillInputField();
}

// Searches below this panel by object name. An absent object and an object without a Toggle are
// treated alike: a log line and a null result, which the readers and setters of this class accept.
engine::Ref<engine::Toggle> InformationInputDialog::findToggle(const std::string& controlName) const {
    engine::Object* o = gameObject().findDeep(controlName);
    engine::Toggle* t = o ? o->getComponent<engine::Toggle>() : nullptr;
    if (!t) kzc::Debug::log("InformationInputDialog: no toggle " + controlName);
    return t;
}

engine::Ref<engine::InputField> InformationInputDialog::findInputField(const std::string& controlName) const {
    engine::Object* o = gameObject().findDeep(controlName);
    engine::InputField* f = o ? o->getComponent<engine::InputField>() : nullptr;
    if (!f) kzc::Debug::log("InformationInputDialog: no input field " + controlName);
    return f;
}

// The strings must match the object names in the scene exactly, including spellings such as
// "nonDinkingToggle" and "HealtyToggle"; a corrected string would find nothing unless the scene
// object is renamed too.
void InformationInputDialog::ToggleSetting() {
    manToggle = findToggle("MaleToggle");
    womanToggle = findToggle("FemaleToggle");
    RightHandToggle = findToggle("RightHandToggle");
    LeftHandToggle = findToggle("LeftHandToggle");
    AToggle = findToggle("AToggle");
    BToggle = findToggle("BToggle");
    OToggle = findToggle("OToggle");
    ABToggle = findToggle("ABToggle");
    nonsmokingToggle = findToggle("nonSmokingToggle");
    smokingToggle = findToggle("SmokingToggle1");
    smokingToggle2 = findToggle("SmokingToggle2");
    smokingToggle3 = findToggle("SmokingToggle3");
    smokingToggle4 = findToggle("SmokingToggle4");
    nondrinkingToggle = findToggle("nonDinkingToggle");
    drinkingToggle = findToggle("DrinkingToggle");
    drinkingToggle2 = findToggle("DrinkingToggle2");
    drinkingToggle3 = findToggle("DrinkingToggle3");
    medicineToggle = findToggle("MedicineToggle");
    medicineToggle2 = findToggle("MedicineToggle2");
    medicineToggle3 = findToggle("MedicineToggle3");
    medicineToggle4 = findToggle("MedicineToggle4");
    medicineToggle5 = findToggle("MedicineToggle5");
    medicineToggle6 = findToggle("MedicineToggle6");
    personalInformationToggle = findToggle("PersonalInformationToggle");
    HealtyToggle = findToggle("HealtyToggle");
    for (int i = 0; i < kSymptomCount; ++i) {
        // kSymptomNames holds string views, which cannot be joined with + to a literal here, hence
        // the std::string. The suffix alone separates the two sets: "Toggle" for the main symptom,
        // "Toggle2" for the accessory one.
        mainSymptomToggles[i] = findToggle(std::string(kSymptomNames[i]) + "Toggle");
    }
    OtherToggle = findToggle("OtherToggle");
    for (int i = 0; i < kSymptomCount; ++i) {
        accessorySymptomToggles[i] = findToggle(std::string(kSymptomNames[i]) + "Toggle2");
    }
}

// Capitalisation differs between names, as in "NameInputfield" and "MeasurerInputField", and has
// to stay as the scene has it.
void InformationInputDialog::InputFieldSetting() {
    measurerInputField = findInputField("MeasurerInputField");
    measureDateInputField = findInputField("MeasureDateInputField");
    nameInputfield = findInputField("NameInputfield");
    birthdayInputField = findInputField("BirthdayInputField");
    heightInputField = findInputField("HeightInputfield");
    weightInputField = findInputField("WeightInputField");
    leftEyeSightInputField = findInputField("LeftEyeSightInputField");
    rightEyeSightInputField = findInputField("RightEyeSightInputField");
    schoolInputfield = findInputField("SchoolInputfield");
    gradeInputField = findInputField("GradeInputField");
    classInputfield = findInputField("ClassInputfield");
    numberInputField = findInputField("NumberInputField");
    otherInputField = findInputField("OtherInputField");
    medicineInputField = findInputField("MedicineInputField");
    referenceInputField = findInputField("ReferenceInputField");
}

void InformationInputDialog::SetupUI() {
    ChangeDate();
    if (measureDateInputField) measureDateInputField->readOnly = true;
    if (CompleteButton) {
        // SetupUI runs on every enable, so without this removal the second showing would leave two
        // handlers and one press would complete the form twice.
        CompleteButton->onClick.removeAllListeners();
        engine::Ref<InformationInputDialog> self(this);
        CompleteButton->onClick.addListener([self] {
            if (self) self->OnClickCompleteButton();
        });
    }
}

void InformationInputDialog::FillInputField() {
    // The date field is left out on purpose of order: SetupUI has just filled it through
    // ChangeDate, and clearing it here would lose the date. The school fields are left out too, as
    // they get their stored values below.
    for (auto* field : {&measurerInputField, &nameInputfield, &birthdayInputField, &heightInputField,
                        &weightInputField, &leftEyeSightInputField, &rightEyeSightInputField,
                        &otherInputField, &medicineInputField, &referenceInputField}) {
        setText(*field, "");
    }
    const StoredSchool stored = StoredSchool::read(engine::Engine::current().settings());
    setText(schoolInputfield, stored.school);
    setText(gradeInputField, stored.grade);
    setText(classInputfield, stored.klass);
    setText(numberInputField, stored.number);
}

// Picks the first source available: the clock set in localClock, then the engine's wall clock,
// then the system clock when no engine exists. The last case lets the date be asked for without a
// running engine.
LocalDateTime InformationInputDialog::localNow() const {
    if (localClock) return localClock();
    return localDateTimeOf(engine::Engine::exists() ? engine::Engine::current().application().wallNow()
                                                    : std::chrono::system_clock::now());
}

// Shows the time of this call, so 7 March 2024, 09:05 appears as "202403070905". The field does
// not tick on while the form is open.
void InformationInputDialog::ChangeDate() {
    setText(measureDateInputField, formatMeasureDate(localNow()));
}

// Brings the form to its defaults: female, right-handed, blood type A, non-smoking, non-drinking,
// healthy, no medicine and no consent. The coded strings are left alone, which
// OnClickCompleteButton depends on, as it calls this after setting them.
void InformationInputDialog::OnInitClicked() {
    kzc::CallTrace::note("OnInitClicked");
    scrollTo(informationScrollbar, 1);
    scrollTo(PersonalInformationScrollbar, 1);

    // The length, height, weight and consent hints keep their state.
    hide(mustInspectorNameText);
    hide(mustNameText);
    hide(mustBirthdayText);

    setText(measurerInputField, "");
    ChangeDate();
    setText(nameInputfield, "");
    setText(birthdayInputField, "");
    setText(heightInputField, "");
    setText(weightInputField, "");

    setOn(RightHandToggle, true);
    setOn(LeftHandToggle, false);
    setText(leftEyeSightInputField, "");
    setText(rightEyeSightInputField, "");

    // Both toggles of the pair are written, so the outcome does not rest on one switching the
    // other off. The groups below do the same.
    setOn(womanToggle, true);
    setOn(manToggle, false);

    setOn(AToggle, true);
    for (auto* t : {&BToggle, &OToggle, &ABToggle}) setOn(*t, false);

    setOn(nonsmokingToggle, true);
    for (auto* t : {&smokingToggle, &smokingToggle2, &smokingToggle3, &smokingToggle4}) setOn(*t, false);

    setOn(nondrinkingToggle, true);
    for (auto* t : {&drinkingToggle, &drinkingToggle2, &drinkingToggle3}) setOn(*t, false);

    // The stored school data stay: the next showing refills these fields from them.
    for (auto* f : {&schoolInputfield, &gradeInputField, &classInputfield, &numberInputField})
        setText(*f, "");

    setOn(HealtyToggle, true);
    for (auto& t : mainSymptomToggles) setOn(t, false);
    setOn(OtherToggle, false);
    setText(otherInputField, "");

    for (auto& t : accessorySymptomToggles) setOn(t, false);

    // The first medicine toggle stands for "none", matching index 0 of FormAnswers::medicine.
    setOn(medicineToggle, true);
    for (auto* t :
         {&medicineToggle2, &medicineToggle3, &medicineToggle4, &medicineToggle5, &medicineToggle6}) {
        setOn(*t, false);
    }

    // Consent is one of the required answers, so clearing it makes the next subject's form ask for
    // it again.
    setOn(personalInformationToggle, false);

    setText(medicineInputField, "");
    setText(referenceInputField, "");
}

// The hint is taken by value because the coroutine outlives the call that started it: the copy
// lives in the coroutine's frame through the wait, where a reference parameter could dangle.
engine::Task InformationInputDialog::hideAfterDelay(engine::ObjectRef hint) {
    co_await engine::WaitForSeconds(3);
    hide(hint);
}

// This and the six functions below are ordinary functions that pass on the task of hideAfterDelay.
// They share one signature so that showMissing can keep them in its table as member pointers.
engine::Task InformationInputDialog::ImustInspectorHide() {
    return hideAfterDelay(mustInspectorNameText);
}
engine::Task InformationInputDialog::ImustNameHide() {
    return hideAfterDelay(mustNameText);
}
engine::Task InformationInputDialog::ImustBirthdayHide() {
    return hideAfterDelay(mustBirthdayText);
}
// Belongs to MissingAnswer::BirthdayLength, a birthday that is present but has the wrong length,
// and so hides must8EnterText and not mustBirthdayText.
engine::Task InformationInputDialog::ImustBirthdayLengthHide() {
    return hideAfterDelay(must8EnterText);
}
engine::Task InformationInputDialog::ImustHeightHide() {
    return hideAfterDelay(mustHeightText);
}
engine::Task InformationInputDialog::ImustWeightHide() {
    return hideAfterDelay(mustWeightText);
}
engine::Task InformationInputDialog::ImustPersonalInformaionHide() {
    return hideAfterDelay(mustPersonalInformationText);
}

}  // namespace kzc::subject
