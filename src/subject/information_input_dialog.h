// The subject form (InformationInputDialog2 panel). The form's controls are looked up by control
// name every time the panel is shown; Complete codes the answers into the twenty fields below,
// which the record writer reads at the end of the measurement.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "shell/screen_parts.h"
#include "subject/measure_date.h"
#include "subject/subject_coding.h"

namespace kzc::shell {
class KZCManager;
class TrainSceneManager;
}  // namespace kzc::shell

namespace kzc::subject {

class InformationInputDialog
    : public engine::ComponentOf<InformationInputDialog, shell::SubjectFormControls> {
  public:
    static constexpr const char* kTypeName = "InformationInputDialog";

    // Coded subject fields, in the order Complete sets them.
    std::string date, inspector, contractor, institute, examinee, birthday, gender, height, weight,
        bloodytype, handtype, eyesight, smoking, drinking, accesorySymptoms, Symptom, Symptom2, medicine,
        medicine2, note;

    // The symptoms line: Symptom, ",", accesorySymptoms, with every trailing "," removed.
    std::string symptomsLine() const;

    void OnInitClicked() override;
    void OnClickCompleteButton();

    // ---- scene references (read from scene data)
    engine::Ref<shell::KZCManager> BM;
    engine::Ref<shell::MeasurementControls> BDM;
    engine::Ref<shell::TrainSceneManager> tsm;
    engine::Ref<engine::Scrollbar> informationScrollbar;
    engine::Ref<engine::Scrollbar> PersonalInformationScrollbar;
    engine::ObjectRef mustInspectorNameText, mustNameText, mustBirthdayText, must8EnterText, mustHeightText,
        mustWeightText, mustPersonalInformationText;
    engine::Ref<engine::Button> CompleteButton;

    // ---- input fields, looked up by control name on every enable
    engine::Ref<engine::InputField> measurerInputField, measureDateInputField, nameInputfield,
        birthdayInputField, heightInputField, weightInputField, leftEyeSightInputField,
        rightEyeSightInputField, schoolInputfield, gradeInputField, classInputfield, numberInputField,
        otherInputField, medicineInputField, referenceInputField;

    // ---- toggles, looked up by control name on every enable
    engine::Ref<engine::Toggle> manToggle, womanToggle;
    engine::Ref<engine::Toggle> RightHandToggle, LeftHandToggle;
    engine::Ref<engine::Toggle> AToggle, BToggle, OToggle, ABToggle;
    engine::Ref<engine::Toggle> nonsmokingToggle, smokingToggle, smokingToggle2, smokingToggle3,
        smokingToggle4;
    engine::Ref<engine::Toggle> nondrinkingToggle, drinkingToggle, drinkingToggle2, drinkingToggle3;
    engine::Ref<engine::Toggle> medicineToggle, medicineToggle2, medicineToggle3, medicineToggle4,
        medicineToggle5, medicineToggle6;
    engine::Ref<engine::Toggle> personalInformationToggle;
    engine::Ref<engine::Toggle> HealtyToggle, OtherToggle;
    // Indexed by symptom (code - 1): the "<Name>Toggle" and "<Name>Toggle2" controls.
    std::array<engine::Ref<engine::Toggle>, kSymptomCount> mainSymptomToggles;
    std::array<engine::Ref<engine::Toggle>, kSymptomCount> accessorySymptomToggles;

    // The local time the date field shows. Default: the application's wall clock at the moment
    // of asking; a test sets its own.
    std::function<LocalDateTime()> localClock;

    void configure(const engine::SceneData& data) override;
    void OnEnable() override;

    void ToggleSetting();
    void InputFieldSetting();
    void SetupUI();
    void FillInputField();
    void ChangeDate();

    // Each waits 3 s, then hides one hint.
    engine::Task ImustInspectorHide();
    engine::Task ImustNameHide();
    engine::Task ImustBirthdayHide();
    engine::Task ImustBirthdayLengthHide();
    engine::Task ImustHeightHide();
    engine::Task ImustWeightHide();
    engine::Task ImustPersonalInformaionHide();

  private:
    engine::Task hideAfterDelay(engine::ObjectRef hint);
    engine::Ref<engine::Toggle> findToggle(const std::string& controlName) const;
    engine::Ref<engine::InputField> findInputField(const std::string& controlName) const;
    FormAnswers readAnswers() const;
    void showMissing(MissingAnswer missing);
    LocalDateTime localNow() const;
};

}  // namespace kzc::subject
