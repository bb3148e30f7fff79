// How the form's answers become the coded subject fields: the symptom codes, the seven required
// answers, the record file name. Pure functions, so every rule can be checked without a scene.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kzc::subject {

inline constexpr int kSymptomCount = 56;

// The symptoms in their fixed order; symptom i (0-based) carries the code i + 1. Its main toggle
// is named name + "Toggle", its accessory toggle name + "Toggle2".
extern const std::array<std::string_view, kSymptomCount> kSymptomNames;

// What the form shows at the moment of Complete.
struct FormAnswers {
    std::string date, measurer, school, grade, klass, number, name, birthday, height, weight;
    std::string leftEyesight, rightEyesight, otherSymptom, otherMedicine, reference;
    bool male = false;
    bool rightHand = false;
    bool bloodA = false, bloodB = false, bloodO = false;
    std::array<bool, 5> smoking{};   // non-smoking, then levels 1 to 4
    std::array<bool, 4> drinking{};  // non-drinking, then levels 1 to 3
    std::array<bool, 6> medicine{};  // none, four kinds, other
    bool consent = false;
    bool healthy = false;
    std::array<bool, kSymptomCount> mainSymptom{};
    bool otherMainSymptom = false;
    std::array<bool, kSymptomCount> accessorySymptom{};
};

// The twenty coded fields, named as the record header and the upload know them.
struct CodedSubject {
    std::string date, inspector, contractor, institute, examinee, birthday, gender, height, weight,
        bloodytype, handtype, eyesight, smoking, drinking, accesorySymptoms, Symptom, Symptom2, medicine,
        medicine2, note;
};

CodedSubject codeAnswers(const FormAnswers& a, const std::string& memberName, const std::string& centerName);

// `text` without its trailing commas.
std::string trimTrailingCommas(std::string text);
// Symptom, ",", accessory symptoms, trailing commas removed (a leading comma stays).
std::string symptomsLine(const std::string& symptom, const std::string& accessorySymptoms);

// The required answers, in the order they are checked.
enum class MissingAnswer { Measurer, Name, Birthday, BirthdayLength, Height, Weight, Consent };
inline constexpr int kMissingAnswerCount = 7;
// Where the form scrolls to when the answer is missing (1 = top).
float scrollValueFor(MissingAnswer missing);
// The first required answer that is missing; none when Complete may go on.
std::optional<MissingAnswer> firstMissingAnswer(const FormAnswers& a);

// Characters, not bytes: a birthday typed in Chinese digits counts like one typed in ASCII.
std::size_t characterCount(std::string_view utf8);

// One typed part of the record file name made safe to stand in it: path separators and control
// characters become "_", and a part of "." or ".." becomes "_". An empty part stays empty.
std::string fileNamePart(std::string_view typed);
// school_grade_class_name_date.kzi (the number is not part of it).
std::string recordFileName(const FormAnswers& a);

}  // namespace kzc::subject
