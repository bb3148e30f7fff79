// The subject form (InformationInputDialog2 panel). The form's controls are looked up by control
// name every time the panel is shown; Complete codes the answers into the twenty fields below,
// which the record writer reads at the end of the measurement.
#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace kzc::subject {

class InformationInputDialog : public engine::BehaviourOf<InformationInputDialog> {
public:
    static constexpr const char* kTypeName = "InformationInputDialog";

    // Coded subject fields, in the order Complete sets them.
    std::string date, inspector, contractor, institute, examinee, birthday, gender, height, weight, bloodytype,
        handtype, eyesight, smoking, drinking, accesorySymptoms, Symptom, Symptom2, medicine, medicine2, note;

    // The symptoms line: Symptom, ",", accesorySymptoms, with every trailing "," removed.
    std::string symptomsLine() const;

    void OnInitClicked();
    void OnClickCompleteButton();
};

}  // namespace kzc::subject
