// Complete: the seven required answers, the coding, the record file name and the hand-over to
// the measurement flow.
#include "platform/base/debug_log.h"
#include "shell/basic_scene_manager.h"
#include "shell/kzc_manager.h"
#include "shell/train_scene_manager.h"
#include "subject/information_input_dialog.h"
#include "subject/stored_school.h"

namespace kzc::subject {

namespace {
// A field that was not found reads as an empty answer, so a missing control ends up as an
// unanswered question and not as a null access.
std::string textOf(const engine::Ref<engine::InputField>& field) {
    return field ? field->text : std::string();
}
// A toggle that was not found counts as off.
bool isOn(const engine::Ref<engine::Toggle>& toggle) {
    return toggle && toggle->isOn();
}
}  // namespace

// Takes one snapshot of the controls, so the check, the file name, the coding and the stored
// school work from the same values. FormAnswers has no flag for the female, left-hand or AB
// toggles: those choices show up as male, rightHand, or all three blood flags being false.
FormAnswers InformationInputDialog::readAnswers() const {
    FormAnswers a;
    a.date = textOf(measureDateInputField);
    a.measurer = textOf(measurerInputField);
    a.school = textOf(schoolInputfield);
    a.grade = textOf(gradeInputField);
    a.klass = textOf(classInputfield);
    a.number = textOf(numberInputField);
    a.name = textOf(nameInputfield);
    a.birthday = textOf(birthdayInputField);
    a.height = textOf(heightInputField);
    a.weight = textOf(weightInputField);
    a.leftEyesight = textOf(leftEyeSightInputField);
    a.rightEyesight = textOf(rightEyeSightInputField);
    a.otherSymptom = textOf(otherInputField);
    a.otherMedicine = textOf(medicineInputField);
    a.reference = textOf(referenceInputField);
    a.male = isOn(manToggle);
    a.rightHand = isOn(RightHandToggle);
    a.bloodA = isOn(AToggle);
    a.bloodB = isOn(BToggle);
    a.bloodO = isOn(OToggle);
    // Position carries the meaning: index 0 is the non-smoking toggle and indexes 1 to 4 are the
    // levels, so the order must match FormAnswers. The drinking and medicine lists below follow
    // the same rule.
    a.smoking = {isOn(nonsmokingToggle), isOn(smokingToggle), isOn(smokingToggle2), isOn(smokingToggle3),
                 isOn(smokingToggle4)};
    a.drinking = {isOn(nondrinkingToggle), isOn(drinkingToggle), isOn(drinkingToggle2),
                  isOn(drinkingToggle3)};
    a.medicine = {isOn(medicineToggle),  isOn(medicineToggle2), isOn(medicineToggle3),
                  isOn(medicineToggle4), isOn(medicineToggle5), isOn(medicineToggle6)};
    a.consent = isOn(personalInformationToggle);
    a.healthy = isOn(HealtyToggle);
    for (int i = 0; i < kSymptomCount; ++i) {
        a.mainSymptom[i] = isOn(mainSymptomToggles[i]);
        a.accessorySymptom[i] = isOn(accessorySymptomToggles[i]);
    }
    a.otherMainSymptom = isOn(OtherToggle);
    return a;
}

void InformationInputDialog::showMissing(MissingAnswer missing) {
    struct Warning {
        engine::ObjectRef hint;
        engine::Task (InformationInputDialog::*hideTask)();
    };
    // Indexed by the numeric value of MissingAnswer, so the rows must keep the enum's order:
    // Height is 4 and picks the fifth row, mustHeightText with ImustHeightHide. A new enum value
    // needs a row here and a higher kMissingAnswerCount.
    const std::array<Warning, kMissingAnswerCount> warnings = {{
        {mustInspectorNameText, &InformationInputDialog::ImustInspectorHide},
        {mustNameText, &InformationInputDialog::ImustNameHide},
        {mustBirthdayText, &InformationInputDialog::ImustBirthdayHide},
        {must8EnterText, &InformationInputDialog::ImustBirthdayLengthHide},
        {mustHeightText, &InformationInputDialog::ImustHeightHide},
        {mustWeightText, &InformationInputDialog::ImustWeightHide},
        {mustPersonalInformationText, &InformationInputDialog::ImustPersonalInformaionHide},
    }};
    const Warning& w = warnings[static_cast<std::size_t>(missing)];
    if (w.hint) w.hint->setActive(true);
    if (informationScrollbar) informationScrollbar->setValue(scrollValueFor(missing));
    startCoroutine((this->*w.hideTask)());
}

// A form with a missing answer returns before the file name, the path, the stored school or the
// measurement is touched; by then just the six strings cleared on the first line have changed.
void InformationInputDialog::OnClickCompleteButton() {
    Symptom = Symptom2 = accesorySymptoms = medicine = medicine2 = note = "";

    const FormAnswers answers = readAnswers();
    if (auto missing = firstMissingAnswer(answers)) {
        showMissing(*missing);
        return;
    }

    auto& engine = engine::Engine::current();
    shell::KZCManager::saveFileName = recordFileName(answers);
    shell::KZCManager::savePath =
        engine.application().persistentDataPath + "/" + shell::KZCManager::saveFileName;

    CodedSubject c =
        codeAnswers(answers, shell::BasicSceneManager::member_name, shell::BasicSceneManager::center_name);
    // Copied one by one because codeAnswers returns a separate CodedSubject; a field added there
    // also needs a line here to reach this component.
    date = c.date;
    inspector = c.inspector;
    contractor = c.contractor;
    institute = c.institute;
    examinee = c.examinee;
    birthday = c.birthday;
    if (tsm) tsm->info_birth = birthday;
    gender = c.gender;
    height = c.height;
    weight = c.weight;
    bloodytype = c.bloodytype;
    handtype = c.handtype;
    eyesight = c.eyesight;
    smoking = c.smoking;
    drinking = c.drinking;
    accesorySymptoms = c.accesorySymptoms;
    Symptom = c.Symptom;
    Symptom2 = c.Symptom2;
    medicine = c.medicine;
    medicine2 = c.medicine2;
    note = c.note;

    // Stores the answers as typed, for FillInputField to read at the next showing. A failed save
    // is logged and the measurement still starts.
    if (!StoredSchool{answers.school, answers.grade, answers.klass, answers.number}.write(
            engine.settings())) {
        kzc::Debug::log("InformationInputDialog: the school data could not be stored");
    }

    // The reset changes controls and hints, not the coded members set above, so those outlive the
    // form. The panel is already inactive when the flow starts.
    OnInitClicked();
    gameObject().setActive(false);
    if (BDM) {
        BDM->MeasureFlowStart();
    } else {
        kzc::Debug::log("InformationInputDialog: no measurement controller to start");
    }
}

}  // namespace kzc::subject
